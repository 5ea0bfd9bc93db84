// The parts of the picture library (tests follow).
#include "picture_fit.h"
