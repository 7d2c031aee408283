// Test fixture for code that touches files: the run-time core of AreaTest and a fresh, empty
// device root in a temporary folder, removed after the test.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/area_fixture.h"
#include "platform/device_root.h"

namespace zuda {

// Another running program's hold on a file below the root: a descriptor of its own with a kernel
// lock, exclusive for a writer, shared for a reader (as a program holds the data files it has
// open). Given back when it goes out of scope.
class OtherProgramHold {
 public:
  OtherProgramHold(const std::string& path, bool exclusive)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
  }
  ~OtherProgramHold() {
    if (fd_ >= 0) close(fd_);
  }
  OtherProgramHold(const OtherProgramHold&) = delete;
  OtherProgramHold& operator=(const OtherProgramHold&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

class DeviceRootTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    char folder[] = "/tmp/zuda-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    ASSERT_EQ(SetDeviceRoot(root_), 0);
  }
  void TearDown() override {
    (void)SetDeviceRoot("");
    std::filesystem::remove_all(root_);
    AreaTest::TearDown();
  }

  // Writes a file below the root (folders made as needed).
  void Put(const std::string& relative, const std::string& content) const {
    const std::filesystem::path p = root_ + "/" + relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string Get(const std::string& relative) const {
    std::ifstream in(root_ + "/" + relative, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(root_ + "/" + relative);
  }

  std::string root_;
};

}  // namespace zuda
