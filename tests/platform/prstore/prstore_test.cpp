/*
 * Walks PRS_GetFileDesc through its refusals and then one successful open, read and close of a
 * 36-byte temporary file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "prstore/prstore.h"

namespace {

TEST(Prstore, ServesTheCalibrationFileOrNothing) {
  int size = 0, count = 0;
  unsetenv("HN_PRSTORE_GPS_FILE");
  EXPECT_EQ(PRS_GetFileDesc(PRS_FILE_GPS_CALIB, PRS_ACCESS_READ, &size, &count), nullptr);
  char tmpl[] = "/tmp/prsXXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, std::string(36, '\x07').data(), 36), 36);
  close(fd);
  setenv("HN_PRSTORE_GPS_FILE", tmpl, 1);
  // The variable now names a real file, so these nulls come from the id and the access mode alone.
  EXPECT_EQ(PRS_GetFileDesc(15, PRS_ACCESS_READ, &size, &count), nullptr);
  EXPECT_EQ(PRS_GetFileDesc(PRS_FILE_GPS_CALIB, PRS_ACCESS_WRITE, &size, &count), nullptr);
  prs_file_desc* d = PRS_GetFileDesc(PRS_FILE_GPS_CALIB, PRS_ACCESS_READ, &size, &count);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(size, 36);
  EXPECT_EQ(count, 1);
  // Larger than the file, so reading exactly 36 also proves where it ends.
  char buf[40];
  EXPECT_EQ(read(d->fd, buf, sizeof(buf)), 36);
  EXPECT_EQ(PRS_CloseFileDesc(d), 0);
  EXPECT_EQ(PRS_CloseFileDesc(nullptr), 0);
  unsetenv("HN_PRSTORE_GPS_FILE");
  unlink(tmpl);
}

}  // namespace
