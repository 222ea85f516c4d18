#pragma once
// One private Xvfb and one GTK main loop per test process (GTK is initialised once per process).
#include <stdlib.h>

#include <memory>

#include <gtest/gtest.h>

#include "gtk_test_app.h"
#include "private_xvfb.h"

namespace voxquill_test {

class DesktopEnvironment : public ::testing::Environment {
 public:
  explicit DesktopEnvironment(std::vector<std::string> xvfb_args = {}) : xvfb_args_(std::move(xvfb_args)) {}
  static DesktopEnvironment*& current() {
    static DesktopEnvironment* env = nullptr;
    return env;
  }
  void SetUp() override {
    server_ = std::make_unique<PrivateXvfb>(xvfb_args_);
    ASSERT_TRUE(server_->ok()) << server_->error();
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    app_ = std::make_unique<GtkTestApp>();
    current() = this;
  }
  void TearDown() override {
    app_.reset();
    server_.reset();
  }
  GtkTestApp& app() { return *app_; }

 private:
  std::vector<std::string> xvfb_args_;
  std::unique_ptr<PrivateXvfb> server_;
  std::unique_ptr<GtkTestApp> app_;
};

}  // namespace voxquill_test
