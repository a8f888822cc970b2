#include "runtime/RunError.h"
