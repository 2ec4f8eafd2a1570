/*
 * Checks that platform::SystemError returns the errno and operation it was given and names the
 * operation in what().
 */
#include "platform/system_error.h"

#include <cerrno>

#include <gtest/gtest.h>

TEST(SystemError, CarriesErrnoAndOperation) {
  platform::SystemError error(EIO, "pread disc.img");
  EXPECT_EQ(error.errorNumber(), EIO);
  EXPECT_EQ(error.operation(), "pread disc.img");
  EXPECT_NE(std::string(error.what()).find("pread disc.img"), std::string::npos);
}
