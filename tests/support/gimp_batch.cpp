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
std::string GimpBatchTest::gimp3_root_;
std::string GimpBatchTest::log_;
std::map<std::string, std::string> GimpBatchTest::results_;

bool GimpBatchTest::open_session(const std::string &plugin_path, const std::string &gimp3_root)
{
  gimp3_root_ = gimp3_root;
  if (!gimp_installed(gimp3_root))
    return false;
  session_ = new GimpSession(plugin_path, gimp3_root);
  return session_->ok();
}

void GimpBatchTest::TearDownTestSuite()
{
  delete session_;
  session_ = nullptr;
}

void GimpBatchTest::SetUp()
{
  if (!gimp_installed(gimp3_root_))
    GTEST_SKIP() << "gimp is not installed";
  ASSERT_TRUE(session_->ok()) << session_->error();
}

std::string GimpBatchTest::script_prelude()
{
  if (session_->gimp3())
    return session_->results_prelude() + R"scm(
(define (load-image name) (car (gimp-file-load RUN-NONINTERACTIVE name)))
(define (active img) (vector-ref (car (gimp-image-get-selected-drawables img)) 0))
(define (save img drw name)
  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image img #:file name
                   #:save-transparent TRUE #:compression 1))
)scm";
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
