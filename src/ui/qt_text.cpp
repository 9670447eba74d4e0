// The header holds the conversions; this unit keeps the library from being empty before the
// windows land, and checks that the header stands on its own.
#include "ui/qt_text.h"
