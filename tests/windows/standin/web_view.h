#pragma once
// The stand-in's environment, controller, web view and settings: they record what the shell
// sets, report every call to the test, and raise the events the test asks for. They show no
// page and run no script.

#include <optional>
#include <string>
#include <vector>

#include "com_object.h"
#include "event_args.h"
#include "webview2_stubs.h"

namespace standin {

class Settings final
    : public WithFlags<Com<Stub_ICoreWebView2Settings9, kChain_ICoreWebView2Settings9>> {
 public:
  HRESULT put_flag(const char* name, BOOL value) override;
  HRESULT get_flag(const char* name, BOOL* value) override;
};

class Environment;

class WebView final : public Com<Stub_ICoreWebView2_27, kChain_ICoreWebView2_27> {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json_text) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* out) override;
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
  HRESULT add_event(const char* event, IUnknown* handler, EventRegistrationToken* token) override;
  HRESULT remove_event(const char* event, EventRegistrationToken token) override;

  // Whether a request for `uri` reaches WebResourceRequested.
  [[nodiscard]] bool filtered(const std::string& uri) const;
  [[nodiscard]] json state() const;

  EventTable events;
  ComPtr<Settings> settings = make<Settings>();
  std::string source = "about:blank";
  std::vector<std::string> filters;
  std::vector<std::string> scripts;
};

class Controller final
    : public WithFlags<Com<Stub_ICoreWebView2Controller4, kChain_ICoreWebView2Controller4>> {
 public:
  explicit Controller(HWND window) : parent(window) {}
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override;
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* out) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
  HRESULT put_flag(const char* name, BOOL value) override;
  HRESULT add_event(const char* event, IUnknown* handler, EventRegistrationToken* token) override;
  HRESULT remove_event(const char* event, EventRegistrationToken token) override;

  HWND parent;
  RECT bounds{};
  double zoom = 1.0;
  bool closed = false;
  EventTable events;
  ComPtr<WebView> web_view = make<WebView>();
};

class Environment final
    : public Com<Stub_ICoreWebView2Environment14, kChain_ICoreWebView2Environment14> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override;
  HRESULT add_event(const char* event, IUnknown* handler, EventRegistrationToken* token) override;
  HRESULT remove_event(const char* event, EventRegistrationToken token) override;

  EventTable events;
};

// What the shell made last: the objects the test's commands act on.
struct Runtime {
  ComPtr<Environment> environment;
  ComPtr<Controller> controller;
  int environments_made = 0;
  int environments_to_fail = 0;  // the next ones complete with E_FAIL
};
Runtime& runtime();

// A test's command: runs it and reports its reply.
void run_command(const json& command);

}  // namespace standin
