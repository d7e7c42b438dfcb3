// open_external_url against a recording launcher.

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service_calls.h"
#include "services/link_opener/link_opener_service.h"

namespace qorvel {
namespace {

using nlohmann::json;

class RecordingLauncher final : public UrlLauncher {
 public:
  explicit RecordingLauncher(std::vector<std::string>& opened, std::string failure = {})
      : opened_(opened), failure_(std::move(failure)) {}
  Status open(const std::string& url) override {
    const std::lock_guard lock(mutex_);
    opened_.push_back(url);
    if (!failure_.empty()) {
      return Error{failure_};
    }
    return Done{};
  }

 private:
  std::mutex mutex_;
  std::vector<std::string>& opened_;
  std::string failure_;
};

using LinkOpenerCalls = ServiceCalls<LinkOpenerService>;

LinkOpenerCalls opener_with(std::unique_ptr<RecordingLauncher> launcher) {
  return LinkOpenerCalls(
      std::make_shared<LinkOpenerService>(default_url_scope(), std::move(launcher)));
}

CommandAnswer call(const LinkOpenerCalls& service, const json& args) {
  return service.call("open_external_url", args);
}

TEST(OpenExternalUrl, AnswersAndLaunches) {
  struct Case {
    json args;
    json expected;  // null: success
    bool launched;
  };
  const std::string missing =
      "invalid args `url` for command `open_external_url`: command open_external_url missing "
      "required key url";
  const std::string not_text = "invalid args `url` for command `open_external_url`: invalid type: ";
  const Case cases[] = {
      {{{"url", "https://campus.example/moodle/"}}, nullptr, true},
      {{{"url", "mailto:alumno@example.com"}, {"other", 1}}, nullptr, true},
      {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd", false},
      {{{"url", "ftp://example.com/"}}, "Not allowed to open url ftp://example.com/", false},
      {{{"url", ""}}, "Not allowed to open url ", false},
      {json::object(), missing, false},
      {{{"url", nullptr}}, not_text + "null, expected a string", false},
      {{{"url", 7}}, not_text + "integer `7`, expected a string", false},
      {{{"url", {{"href", "https://x/"}}}}, not_text + "map, expected a string", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> opened;
    const auto service = opener_with(std::make_unique<RecordingLauncher>(opened));
    const CommandAnswer answer = call(service, c.args);
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(answer.ok, c.expected.is_null());
    EXPECT_EQ(answer.value, c.expected);
    if (c.launched) {
      EXPECT_EQ(opened, std::vector<std::string>{c.args["url"].get<std::string>()});
    } else {
      EXPECT_TRUE(opened.empty());
    }
  }
}

TEST(OpenExternalUrl, MailAddressesKeepOnlyTheMessageFields) {
  const struct {
    const char* url;
    const char* launched;
  } cases[] = {
      {"mailto:tutor@campus.example?subject=Examen&body=Hola%20%26%20adi%C3%B3s",
       "mailto:tutor@campus.example?subject=Examen&body=Hola%20%26%20adi%C3%B3s"},
      {"mailto:a@b.example?attach=/home/ana/.ssh/id_rsa", "mailto:a@b.example"},
      {"mailto:a@b.example?ATTACH=/etc/passwd&Subject=x", "mailto:a@b.example?Subject=x"},
      {"mailto:a@b.example?%61ttach=/etc/passwd&body=y", "mailto:a@b.example?body=y"},
      {"mailto:a@b.example?subject=x&attachment=f&cc=c@d.example&x-file=g&body=y&bcc=e@f.example",
       "mailto:a@b.example?subject=x&cc=c@d.example&body=y&bcc=e@f.example"},
      {"mailto:a@b.example?&&subject=x#top", "mailto:a@b.example?subject=x#top"},
      {"mailto:a@b.example?", "mailto:a@b.example"},
      {"mailto:?to=a@b.example&attach=f", "mailto:?to=a@b.example"},
      {"https://campus.example/?attach=x", "https://campus.example/?attach=x"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> opened;
    const auto service = opener_with(std::make_unique<RecordingLauncher>(opened));
    const CommandAnswer answer = call(service, {{"url", c.url}});
    EXPECT_TRUE(answer.ok) << c.url;
    EXPECT_EQ(opened, std::vector<std::string>{c.launched}) << c.url;
  }
}

TEST(OpenExternalUrl, LauncherErrorIsTheAnswer) {
  std::vector<std::string> opened;
  const auto service = opener_with(std::make_unique<RecordingLauncher>(
      opened, "No application is registered as handling this file"));
  const CommandAnswer answer = call(service, {{"url", "tel:+34600000000"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "No application is registered as handling this file");
}

}  // namespace
}  // namespace qorvel
