#include "platform/headless.h"
#include <gtest/gtest.h>
TEST(Platform, Builds) {
    win::headless::init();
}
