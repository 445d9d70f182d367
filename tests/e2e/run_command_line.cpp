// Starts one Windows command line exactly as written and returns its exit
// status, the way Explorer starts a batch file that a folder is dropped on.
// "wine cmd /c ..." cannot do that: Wine quotes each argument it passes and
// escapes its quotes as \", which cmd does not read.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 125;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The child shares this console and standard handles.
  if (!CreateProcessW(nullptr, argv[1], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return 126;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
