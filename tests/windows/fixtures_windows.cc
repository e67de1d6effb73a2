// The test fixtures on Windows: scratch folders under the system's temporary folder, and runs of
// twin.exe with its output streams on pipes.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/fixtures.h"

namespace twin::testing {
namespace {

// Asks for the size first, then converts into a buffer of exactly that size. The length is passed
// explicitly, so no terminator is counted or stored. Empty text returns early because the
// conversion call treats a length of 0 as an error.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Everything the pipe's writer sends, until it closes its end.
void Drain(HANDLE pipe, std::string& into) {
  char buffer[65536];
  // ReadFile fails once the last write handle is closed and the pipe is empty, so a failed read is
  // the normal end here. The function also closes the handle it is given.
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
  ::CloseHandle(pipe);
}

// A command line that gives the program exactly these arguments, as the C runtime splits it.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  // Backslashes are held back and counted, because their meaning depends on what follows the run.
  std::size_t backslashes = 0;
  for (wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: the pairs stand for themselves and the odd one
    // escapes the quote, so \" is written as \\\". Before other characters they stay as they are.
    line.append(ch == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += ch;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

}  // namespace

TempDir::TempDir(const std::string& base) {
  namespace fs = std::filesystem;
  const fs::path parent = base.empty() ? fs::temp_directory_path() : fs::path(base);
  // Shared by every TempDir of the process; the process id in the name keeps test programs that
  // run at once apart.
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = parent / ("twin-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                         std::to_string(++serial));
    // False means that the folder already exists, left by an earlier process with the same id for
    // one; the next number is then tried.
    if (fs::create_directory(candidate)) {
      path = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("no scratch folder");
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ignored;
  // A test may have made files read-only; a read-only file cannot be removed on Windows.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(path, ignored);
}

ScopedCwd::ScopedCwd(const std::string& dir) : previous(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  std::filesystem::current_path(previous, ignored);
}

RunResult RunProgram(const std::string& dir, const RunOptions& options) {
  const std::string program = options.program.empty() ? std::string(TWIN_BINARY) : options.program;
  std::wstring line;
  // CreateProcessW gets no separate program name and takes it from this first quoted item, so a
  // path with spaces stays whole.
  AppendQuoted(line, Wide(program));
  for (const std::string& arg : options.args) {
    line += L' ';
    AppendQuoted(line, Wide(arg));
  }
  // The test's own environment, without TERM and NO_COLOR, with the options' entries.
  std::vector<std::wstring> entries;
  for (const wchar_t* p = ::GetEnvironmentStringsW(); *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    if (entry.starts_with(L"TERM=") || entry.starts_with(L"NO_COLOR=")) continue;
    entries.push_back(entry);
  }
  // Added after the filter, so an option can bring TERM or NO_COLOR back.
  for (const std::string& entry : options.env) entries.push_back(Wide(entry));
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  // An empty string ends the block, as in the one read above.
  block += L'\0';

  // Makes the handles inheritable; the read ends are then taken out again, so that the child gets
  // only its own ends.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&outRead, &outWrite, &inherited, 0) || !::CreatePipe(&errRead, &errWrite, &inherited, 0))
    throw std::runtime_error("pipe failed");
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               OPEN_EXISTING, 0, nullptr);
  HANDLE output = outWrite;
  if (!options.stdoutPath.empty()) {
    ::CloseHandle(outWrite);
    output = ::CreateFileW(Wide(options.stdoutPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                           CREATE_ALWAYS, 0, nullptr);
    // Null marks below that the output goes to a file and the pipe has nothing to read.
    outWrite = nullptr;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process = {};
  const std::wstring folder = Wide(dir);
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                        folder.c_str(), &startup, &process);
  ::CloseHandle(input);
  ::CloseHandle(output);
  ::CloseHandle(errWrite);
  // The test's copies of the write ends are closed by now; with one still open, Drain would never
  // see the end of the output.
  RunResult result;
  if (!started) {
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    throw std::runtime_error("cannot start " + program);
  }
  // Both pipes are read at once: a child blocked on a full error pipe would otherwise never finish
  // the output being read here.
  std::thread errors(Drain, errRead, std::ref(result.errors));
  if (outWrite != nullptr)
    Drain(outRead, result.output);
  else
    ::CloseHandle(outRead);
  errors.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  // Codes above the int range turn negative: 0xC0000005, an access violation, reads as
  // -1073741819.
  result.exitCode = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return result;
}

}  // namespace twin::testing
