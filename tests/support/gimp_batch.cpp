#include "support/gimp_batch.h"

#include <cstdio>

#include "support/run_reference.h"

std::string number(double value)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string settings_scm(const NitidorConfig &c)
{
  return std::to_string(c.mat_size) + " " + number(c.radius) + " " + number(c.gauss) + " " +
         number(c.correlation) + " " + number(c.noise);
}

GimpSession *GimpBatchTest::session_ = nullptr;
std::string GimpBatchTest::log_;
std::map<std::string, std::string> GimpBatchTest::results_;

bool GimpBatchTest::open_session(const std::string &plugin_path)
{
  if (!gimp_installed())
    return false;
  session_ = new GimpSession(plugin_path);
  return session_->ok();
}

void GimpBatchTest::run_suite(const std::string &plugin_path, std::string (*script)())
{
  if (!open_session(plugin_path))
    return;
  log_ = session_->run_batch(script());
  results_ = session_->results();
}

void GimpBatchTest::TearDownTestSuite()
{
  delete session_;
  session_ = nullptr;
}

void GimpBatchTest::SetUp()
{
  if (!gimp_installed())
    GTEST_SKIP() << "gimp is not installed";
  ASSERT_TRUE(session_->ok()) << session_->error();
}

std::string GimpBatchTest::script_prelude()
{
  return session_->results_prelude() + R"scm(
(define (load-image name) (car (gimp-file-load RUN-NONINTERACTIVE name name)))
(define (active img) (car (gimp-image-get-active-drawable img)))
(define (save img drw name) (file-png-save RUN-NONINTERACTIVE img drw name name 0 9 0 0 0 0 0))
)scm";
}

std::string GimpBatchTest::result(const std::string &name)
{
  const auto found = results_.find(name);
  return found == results_.end() ? "(not reported)" : found->second;
}

Image GimpBatchTest::output(const std::string &name) { return image_loaded(path(name)); }
