#include "output/Print.h"
