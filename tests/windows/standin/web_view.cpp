#include "web_view.h"

namespace standin {
namespace {

json rect_json(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// WebView2's objects may only be called on the thread that made them (others get
// RPC_E_WRONG_THREAD): a call from another thread is reported as such.
void report_call(const std::string& call, json value = nullptr) {
  json line = {{"call", call}};
  if (!on_ui_thread()) {
    line["wrong_thread"] = true;
  }
  if (!value.is_null()) {
    line["value"] = std::move(value);
  }
  report(line);
}

// "*" matches any run of characters, as in WebView2's filters.
bool wildcard_match(const std::string& pattern, const std::string& text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace

Runtime& runtime() {
  static Runtime instance;
  return instance;
}

// Settings start as WebView2's do: every switch on.
HRESULT Settings::put_flag(const char* name, BOOL value) {
  report_call(std::string("Settings.put_") + name, value != FALSE);
  flags[name] = value;
  return S_OK;
}

HRESULT Settings::get_flag(const char* name, BOOL* value) {
  const auto found = flags.find(name);
  *value = found == flags.end() ? TRUE : found->second;
  return S_OK;
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** out) { return give(settings, out); }

HRESULT WebView::get_Source(LPWSTR* out) { return co_task_string(source, out); }

HRESULT WebView::Navigate(LPCWSTR uri) {
  source = utf8(uri);
  report_call("Navigate", source);
  return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR html) {
  report_call("NavigateToString", utf8(html));
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  filters.push_back(utf8(uri));
  report_call("AddWebResourceRequestedFilter", {utf8(uri), static_cast<int>(context)});
  return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  std::erase(filters, utf8(uri));
  report_call("RemoveWebResourceRequestedFilter", {utf8(uri), static_cast<int>(context)});
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  scripts.push_back(utf8(script));
  report_call("AddScriptToExecuteOnDocumentCreated", scripts.back());
  if (done != nullptr) {
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler(done);
    const std::wstring id = std::to_wstring(scripts.size());
    post_to_ui([handler, id] { handler->Invoke(S_OK, id.c_str()); });
  }
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  report_call("ExecuteScript", utf8(script));
  if (done != nullptr) {
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler(done);
    post_to_ui([handler] { handler->Invoke(S_OK, L"null"); });
  }
  return S_OK;
}

HRESULT WebView::Reload() {
  report_call("Reload");
  return S_OK;
}

HRESULT WebView::Stop() {
  report_call("Stop");
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json_text) {
  report_call("PostWebMessageAsJson", utf8(json_text));
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  report_call("PostWebMessageAsString", utf8(text));
  return S_OK;
}

HRESULT WebView::get_BrowserProcessId(UINT32* out) {
  *out = 4242;
  return S_OK;
}

HRESULT WebView::OpenDevToolsWindow() {
  report_call("OpenDevToolsWindow");
  return S_OK;
}

HRESULT WebView::add_event(const char* event, IUnknown* handler, EventRegistrationToken* token) {
  return events.add("WebView", event, handler, token);
}

HRESULT WebView::remove_event(const char* event, EventRegistrationToken token) {
  return events.remove("WebView", event, token);
}

bool WebView::filtered(const std::string& uri) const {
  for (const std::string& filter : filters) {
    if (wildcard_match(filter, uri)) {
      return true;
    }
  }
  return false;
}

json WebView::state() const {
  json flags = json::object();
  for (const auto& [name, value] : settings->flags) {
    flags[name] = value != FALSE;
  }
  return {{"source", source},
          {"filters", filters},
          {"scripts", scripts.size()},
          {"events", events.names()},
          {"settings", flags}};
}

HRESULT Controller::get_Bounds(RECT* out) {
  *out = bounds;
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT value) {
  bounds = value;
  report_call("Controller.put_Bounds", rect_json(value));
  return S_OK;
}

HRESULT Controller::SetBoundsAndZoomFactor(RECT value, double factor) {
  bounds = value;
  zoom = factor;
  report_call("Controller.SetBoundsAndZoomFactor", {rect_json(value), factor});
  return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* out) {
  *out = zoom;
  return S_OK;
}

HRESULT Controller::put_ZoomFactor(double value) {
  zoom = value;
  report_call("Controller.put_ZoomFactor", value);
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  report_call("Controller.MoveFocus", static_cast<int>(reason));
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  report_call("Controller.NotifyParentWindowPositionChanged");
  return S_OK;
}

HRESULT Controller::Close() {
  closed = true;
  report_call("Controller.Close");
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** out) { return give(web_view, out); }

HRESULT Controller::get_ParentWindow(HWND* out) {
  *out = parent;
  return S_OK;
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  report_call("Controller.put_DefaultBackgroundColor", {color.A, color.R, color.G, color.B});
  return S_OK;
}

HRESULT Controller::put_flag(const char* name, BOOL value) {
  report_call(std::string("Controller.put_") + name, value != FALSE);
  flags[name] = value;
  return S_OK;
}

HRESULT Controller::add_event(const char* event, IUnknown* handler, EventRegistrationToken* token) {
  return events.add("Controller", event, handler, token);
}

HRESULT Controller::remove_event(const char* event, EventRegistrationToken token) {
  return events.remove("Controller", event, token);
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  report_call("Environment.CreateCoreWebView2Controller");
  ComPtr<Environment> self(this);
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(done);
  post_to_ui([self, handler, parent] {
    auto controller = make<Controller>(parent);
    controller->flags["IsVisible"] = TRUE;
    runtime().controller = controller;
    handler->Invoke(S_OK, controller.Get());
  });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** out) {
  *out = make<WebResourceResponse>(content, status, utf8(reason), utf8(headers)).Detach();
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* out) {
  return co_task_string("0.0.0.0 stand-in", out);
}

HRESULT Environment::add_event(const char* event, IUnknown* handler,
                               EventRegistrationToken* token) {
  return events.add("Environment", event, handler, token);
}

HRESULT Environment::remove_event(const char* event, EventRegistrationToken token) {
  return events.remove("Environment", event, token);
}

}  // namespace standin
