// Entry point: the Windows build starts at wmain with UTF-16 arguments.
#include "driver/driver.h"

namespace {

int run(int argc, platform::PathChar** argv) {
  platform::start_process();
  int status = g2x::run_program(platform::standard_output(), platform::standard_error(),
                                platform::disk(), platform::application_data_folder(), argc,
                                argv);
  platform::console_flush();
  return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return run(argc, argv); }
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
