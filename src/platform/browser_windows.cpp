// The browser launch on Windows: "rundll32 url.dll,FileProtocolHandler <url>"
// passes the address to the system's handler for web addresses.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/browser.h"

namespace corvalite {
namespace {

constexpr std::wstring_view launcherFile = L"rundll32.exe";
constexpr std::wstring_view handlerEntry = L"url.dll,FileProtocolHandler";

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), wide);
  return out;
}

bool isAbsoluteDirectory(std::wstring_view dir) {
  const bool drive = dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/');
  const bool unc = dir.size() >= 2 && dir[0] == L'\\' && dir[1] == L'\\';
  return drive || unc;
}

std::wstring environmentPath() {
  const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (needed == 0) return {};
  std::wstring path(needed, L'\0');
  const DWORD got = GetEnvironmentVariableW(L"PATH", path.data(), needed);
  if (got == 0 || got >= needed) return {};
  path.resize(got);
  return path;
}

// rundll32.exe in one PATH entry, or empty when it is not there.
std::wstring launcherIn(std::wstring dir) {
  if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
    dir = dir.substr(1, dir.size() - 2);
  if (!isAbsoluteDirectory(dir)) return {};
  if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  std::wstring candidate = dir + std::wstring(launcherFile);
  const DWORD attributes = GetFileAttributesW(candidate.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {};
  return candidate;
}

// Looks rundll32.exe up along PATH. Only absolute entries count: the current
// directory and the directory of this exe (often a downloads folder) are
// never searched, so a planted rundll32.exe there is not run.
std::wstring findLauncher() {
  const std::wstring path = environmentPath();
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring found = launcherIn(path.substr(start, end - start));
    if (!found.empty()) return found;
    start = end + 1;
  }
  return {};
}

// Appends one argument in the form the C runtime's command-line parser reads
// back as the same text: quoted when it holds blanks or quotes, with the
// backslashes before a quote doubled.
void appendArgument(std::wstring& line, std::wstring_view arg) {
  line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      line.append(slashes * 2 + 1, L'\\');
      slashes = 0;
    } else {
      line.append(slashes, L'\\');
      slashes = 0;
    }
    if (c != L'\\') line += c;
  }
  line.append(slashes * 2, L'\\');
  line += L'"';
}

}  // namespace

void openBrowser(const std::string& url) {
  std::wstring launcher = findLauncher();
  if (launcher.empty()) return;

  std::wstring commandLine = L"\"" + launcher + L"\"";
  appendArgument(commandLine, handlerEntry);
  appendArgument(commandLine, widen(url));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(launcher.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    return;
  }
  // Not waited for: the handles are only closed.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace corvalite
