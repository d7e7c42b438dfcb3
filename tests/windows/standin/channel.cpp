#include "channel.h"

#include <winsock2.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace standin {
namespace {

constexpr UINT kRunTask = WM_APP + 7;

SOCKET connection = INVALID_SOCKET;
HWND ui_window = nullptr;
DWORD ui_thread = 0;
std::mutex send_mutex;
std::function<void(const json&)> command_handler;

LRESULT CALLBACK ui_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void read_commands() {
  std::string pending;
  char buffer[65536];
  for (;;) {
    const int got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return;  // the test went away
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      json command = json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      if (!command.is_discarded()) {
        post_to_ui([command] { command_handler(command); });
      }
    }
  }
}

}  // namespace

bool open_channel(std::function<void(const json&)> on_command) {
  if (connection != INVALID_SOCKET) {
    return true;
  }
  const char* port = std::getenv("QORVEL_STANDIN_PORT");
  if (port == nullptr) {
    return false;
  }
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(socket_);
    return false;
  }
  connection = socket_;
  ui_thread = GetCurrentThreadId();
  command_handler = std::move(on_command);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ui_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"QorvelStandInRuntime";
  RegisterClassW(&window_class);
  ui_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, window_class.hInstance, nullptr);
  std::thread(read_commands).detach();
  return true;
}

void report(const json& line) {
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const std::lock_guard lock(send_mutex);
  if (connection != INVALID_SOCKET) {
    send(connection, text.data(), static_cast<int>(text.size()), 0);
  }
}

bool on_ui_thread() { return GetCurrentThreadId() == ui_thread; }

void post_to_ui(std::function<void()> task) {
  PostMessageW(ui_window, kRunTask, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(task))));
}

std::string utf8(const wchar_t* text) {
  if (text == nullptr) {
    return {};
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

}  // namespace standin
