#include "input/CommandTail.h"
