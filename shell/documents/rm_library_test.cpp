#include <gtest/gtest.h>
TEST(RmLibrary, Placeholder) {}
