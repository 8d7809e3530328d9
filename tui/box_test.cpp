#include "tui/box.h"

#include <gtest/gtest.h>
