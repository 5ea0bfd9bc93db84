// fit_picture, assess_picture and preview_picture (tests follow).
#include "picture_fit.h"
