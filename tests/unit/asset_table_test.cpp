#include "lib/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "lib/content_type.h"
#include "lib/host_config.h"

namespace qorvel {
namespace {

const std::vector<std::pair<std::string, std::string>> kPolicy = {
    {"Content-Security-Policy", "img-src 'self' data:; media-src 'self' blob:"}};

// A small page packed the way the build packs the real one.
class PageFiles {
 public:
  void add(const std::string& path, const std::string& body) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                                      reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                                      out.data()));
    out.resize(size);
    const auto& stored = compressed_.emplace_back(std::move(out));
    entries_[path] = {content_type_for(path), stored, body.size()};
  }
  void add_raw(const std::string& path, std::vector<std::uint8_t> bytes, std::size_t size) {
    const auto& stored = compressed_.emplace_back(std::move(bytes));
    entries_[path] = {content_type_for(path), stored, size};
  }
  [[nodiscard]] AssetTable table() const { return AssetTable(entries_); }

 private:
  std::list<std::vector<std::uint8_t>> compressed_;  // stable addresses for the spans
  std::map<std::string, AssetEntry, std::less<>> entries_;
};

PageFiles sample_page() {
  PageFiles files;
  files.add("/index.html", "<!doctype html><div id=root></div>");
  files.add("/assets/index-Ab_12.js", "console.log('page')");
  files.add("/assets/index-Cd34.css", "body{}");
  files.add("/assets/my file.css", "a{}");
  files.add("/favicon.svg", "<svg/>");
  files.add("/docs.html", "docs");
  files.add("/guide/index.html", "guide");
  return files;
}

std::string text(const std::vector<std::uint8_t>& body) { return {body.begin(), body.end()}; }

TEST(AssetTable, ServesRequestPathsByTheFiveSteps) {
  struct Case {
    const char* request;
    const char* entry;  // the table entry that must answer
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/assets/index-Ab_12.js", "/assets/index-Ab_12.js"},
      {"/assets/index-Ab_12.js/", "/assets/index-Ab_12.js"},  // one trailing "/" dropped
      {"/assets/index%2DAb%5f12.js", "/assets/index-Ab_12.js"},
      {"/assets/my%20file.css", "/assets/my file.css"},
      {"/favicon.svg", "/favicon.svg"},
      {"/docs", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/nothing/here.js", "/index.html"},
      {"/assets/", "/index.html"},
      {"/Assets/index-Ab_12.js", "/index.html"},  // lookup is case-sensitive
      {"/assets/INDEX-Ab_12.js", "/index.html"},
      {"/assets/index-Ab_12.js//", "/index.html"},  // only one "/" is dropped
      {"/assets/index-Ab_12.js%", "/index.html"},   // a broken escape stays literal
      {"/%", "/index.html"},
  };
  const auto files = sample_page();
  const auto table = files.table();
  for (const auto& c : cases) {
    const auto served = table.serve(c.request, kPolicy);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->path, c.entry) << c.request;
  }
}

TEST(AssetTable, AnswersDecompressedBytesWithTypeAndPolicyOnlyOnTheEntryDocument) {
  struct Case {
    const char* request;
    const char* body;
    const char* content_type;
    bool policy;
  };
  const Case cases[] = {
      {"/", "<!doctype html><div id=root></div>", "text/html", true},
      {"/unknown", "<!doctype html><div id=root></div>", "text/html", true},
      {"/assets/index-Ab_12.js", "console.log('page')", "text/javascript", false},
      {"/assets/index-Cd34.css", "body{}", "text/css", false},
      {"/favicon.svg", "<svg/>", "image/svg+xml", false},
      {"/guide", "guide", "text/html", false},  // an HTML file that is not the entry document
  };
  const auto files = sample_page();
  const auto table = files.table();
  for (const auto& c : cases) {
    const auto served = table.serve(c.request, kPolicy);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(text(served->body), c.body) << c.request;
    EXPECT_EQ(served->content_type, c.content_type) << c.request;
    EXPECT_EQ(served->headers, c.policy ? kPolicy : decltype(kPolicy){}) << c.request;
  }
}

TEST(AssetTable, FailsOnlyWhenEvenTheEntryDocumentIsMissing) {
  PageFiles files;
  files.add("/assets/a.js", "a");
  const auto table = files.table();
  EXPECT_TRUE(table.serve("/assets/a.js").has_value());
  EXPECT_FALSE(table.serve("/").has_value());
  EXPECT_FALSE(table.serve("/missing").has_value());
}

TEST(AssetTable, RefusesCorruptOrMissizedEntries) {
  PageFiles files;
  files.add("/index.html", "entry");
  files.add_raw("/assets/broken.js", {0x1b, 0xff, 0x00, 0x42}, 10);
  std::vector<std::uint8_t> ok(64);
  std::size_t size = ok.size();
  const std::string body = "twelve bytes";
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                    reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                                    ok.data()));
  ok.resize(size);
  files.add_raw("/assets/short.js", ok, body.size() - 1);
  files.add_raw("/assets/long.js", ok, body.size() + 1);
  const auto table = files.table();
  for (const char* path : {"/assets/broken.js", "/assets/short.js", "/assets/long.js"}) {
    EXPECT_FALSE(table.serve(path).has_value()) << path;
  }
}

TEST(AssetTable, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/x.js", "text/javascript"},
      {"/assets/x.css", "text/css"},
      {"/assets/img-9Ymwheu6.png", "image/png"},
      {"/emblem.svg", "image/svg+xml"},
      {"/assets/x.map", ""},
      {"/assets/x.JS", ""},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(HostConfig, PolicyHeaderHasExactlyTheTwoDirectives) {
  const std::vector<std::uint8_t> icon(32 * 32 * 4, 0);
  PageFiles files;
  files.add("/index.html", "entry");
  const auto table = files.table();
  const auto config = assemble_host_config(
      R"({"plataforms":[{"name":"A","url":"https://a.example/moodle/","token":"--"}],
          "ip_lookup_url":"https://a.example/ip","app_identifier":"edu.a.P","company_name":"A"})",
      "", table, icon);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(content_security_policy_header(config.value().content_security_policy),
            "img-src 'self' data:; media-src 'self' blob:");
  EXPECT_EQ(config.value().icon.rgba.size(), 4096U);
  EXPECT_EQ(config.value().deployment.app_identifier, "edu.a.P");

  const auto bad_deployment = assemble_host_config("{}", "", table, icon);
  ASSERT_FALSE(bad_deployment.ok());
  EXPECT_TRUE(bad_deployment.error().starts_with("deployment settings: "))
      << bad_deployment.error();
}

}  // namespace
}  // namespace qorvel
