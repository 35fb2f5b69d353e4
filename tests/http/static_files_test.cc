/*
 * Runs the static file handler against a real temporary tree and checks the status, headers and
 * body it answers. SetUp builds the tree and makes the route from its root, so get() and the tests
 * work with a ready handler_. get() builds a request and answers it through handler_, while
 * request() only builds one, so that the same request can go to handler_ and to route_.in_place.
 * Those two share what the handler has kept: a file is answered in place only after the handler
 * has served it, which fixes the order of calls in the last test. The tests of CacheControlFor and
 * of a missing root need no tree.
 */
#include "http/static_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http/http_date.h"
#include "http/response_head.h"
#include "http/security_headers.h"

namespace talerwerk::http {
namespace {

namespace fs = std::filesystem;

// The body expected for a directory without an index file. It names nothing even where files
// exist: /js/ holds app.js and still gives this text, with status 404.
constexpr std::string_view kEmptyListing =
    "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n</pre>\n";

// A temporary directory holding static/ (the served root) and, beside it,
// a file that must never be reached.
class StaticFilesTest : public testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so each one gets its own tree and may
  // rewrite, rename or remove files without touching the next test.
  void SetUp() override {
    // mkdtemp replaces the XXXXXX inside the string itself, so the string must be writable and
    // dir_ may be set only after the call.
    std::string tmpl = (fs::temp_directory_path() / "static-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    root_ = dir_ / "static";
    // This first file lies beside the served root. Its text "outside" is the mark that a later
    // test looks for in answers that must not hold it.
    write("secret.txt", "outside");
    write("static/js/app.js", "console.log(\"hi\");\n");
    write("static/data.bin", "0123456789");
    // No extension, so the type can come only from the bytes; "plain" below is the same case with
    // ordinary text.
    write("static/noext", "%PDF-1.4 tiny");
    write("static/plain", "just words");
    write("static/docs/index.html", "<!doctype html><p>docs</p>");
    write("static/a b/c%d.txt", "spaced");
    write("static/empty.txt", "");
    fs::create_directories(root_ / "empty");
    fs::create_directories(root_ / "index.html.d" / "index.html");  // a directory named so
    // Four links with different outcomes: link.txt and up lead out of the root and are refused,
    // absolute-link.js is refused although its target lies inside the root, and the relative
    // inside-link.js is served.
    fs::create_symlink(dir_ / "secret.txt", root_ / "link.txt");
    fs::create_symlink(dir_, root_ / "up");
    fs::create_symlink(root_ / "js" / "app.js", root_ / "absolute-link.js");
    fs::create_symlink("js/app.js", root_ / "inside-link.js");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. A handler
    // that simply opened every name would hang on it instead of answering 404.
    ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0600), 0);
    // A fixed, known modification time for the conditional requests.
    fs::last_write_time(root_ / "js" / "app.js",
                        fs::file_time_type::clock::from_sys(
                            std::chrono::sys_seconds{std::chrono::seconds{1700000000}}));
    // The route is made from the finished tree. handler_ is a shorthand for its handler; in_place
    // is reached through route_.
    route_ = StaticFiles(root_.string());
    handler_ = route_.handler;
  }
  // remove_all deletes symbolic links without following them, so the link "up", which points back
  // at dir_, causes no loop.
  void TearDown() override { fs::remove_all(dir_); }

  // The path is relative to dir_, not to the served root, hence the "static/" in the calls. An
  // existing file is truncated and rewritten under the same inode, which differs from replacing it
  // by a rename. The temporary stream closes at the end of its statement, so the bytes can be read
  // as soon as write returns.
  void write(const std::string& relative, std::string_view content) {
    const fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  // Hands the handler a filepath as the router would, already decoded, and returns its answer
  // without any of the server's later steps. The query goes in without its "?".
  Response get(std::string filepath, std::vector<std::pair<std::string, std::string>> headers = {},
               std::string method = "GET", std::string query = "") {
    Request req;
    req.method = std::move(method);
    // The path has to be put together before filepath is moved into the parameters two lines
    // below.
    req.path = "/static" + filepath;
    req.raw_query = std::move(query);
    req.params["filepath"] = std::move(filepath);
    req.headers = std::move(headers);
    return handler_(req);
  }

  // Turns a missing header into a visible text, so that a table row can demand its absence and an
  // empty header value is not mistaken for it.
  static std::string header(const Response& r, std::string_view name) {
    const std::string* value = r.FindHeader(name);
    return value ? *value : "<none>";
  }

  // Builds a GET without calling anything. Tests use it where the same request must go to in_place
  // and to the handler, or where in_place must be asked first.
  Request request(std::string filepath,
                  std::vector<std::pair<std::string, std::string>> headers = {}) const {
    Request req;
    req.method = "GET";
    req.path = "/static" + filepath;
    req.params["filepath"] = std::move(filepath);
    req.headers = std::move(headers);
    return req;
  }

  // The answer as the server writes it, with a fixed date.
  static std::string wire(Response r) {
    // The response came by value, so the added headers do not reach the caller's copy.
    AddSecurityHeaders(r);
    // Date and reason are fixed, so two texts differ only where the responses do. The reason is
    // "OK" even for a 304 or 206; the status itself comes from the response.
    return WriteResponseHead(r, "OK", {11, true, false}, "Mon, 01 Jan 2024 00:00:00 GMT").text +
           std::string(r.Body());
  }

  // dir_ is the temporary directory and root_ its static/ folder. Only dir_ has to be removed at
  // the end.
  fs::path dir_, root_;
  StaticFileRoute route_;
  HandlerFn handler_;
};

// Each row must come back whole with status 200 and offer byte ranges, the empty file included.
// Names arrive decoded, so the "%" in "c%d.txt" is a plain character and must not be decoded
// again. "/docs/" answers with the index file inside it.
TEST_F(StaticFilesTest, FilesWithTheirContentType) {
  struct Case {
    std::string path;
    std::string body;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"/js/app.js", "console.log(\"hi\");\n", "text/javascript; charset=utf-8"},
      {"/noext", "%PDF-1.4 tiny", "application/pdf"},  // sniffed
      {"/plain", "just words", "text/plain; charset=utf-8"},
      {"/data.bin", "0123456789", "application/octet-stream"},  // mime.types: bin
      {"/a b/c%d.txt", "spaced", "text/plain; charset=utf-8"},
      {"/empty.txt", "", "text/plain; charset=utf-8"},
      {"/inside-link.js", "console.log(\"hi\");\n", "text/javascript; charset=utf-8"},
      {"/docs/", "<!doctype html><p>docs</p>", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const Response r = get(c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.Body(), c.body) << c.path;
    EXPECT_EQ(header(r, "Content-Type"), c.type) << c.path;
    EXPECT_EQ(header(r, "Accept-Ranges"), "bytes") << c.path;
  }
}

// The handler answers HEAD like GET, with all 19 bytes of app.js. A handler that emptied the body
// itself would leave the server nothing to take the length from.
TEST_F(StaticFilesTest, HeadKeepsTheBodyForTheServerToDrop) {
  const Response r = get("/js/app.js", {}, "HEAD");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Body().size(), 19u);
}

// Both date conditions work in whole seconds against the time set in SetUp, and an equal date
// counts as unchanged.
TEST_F(StaticFilesTest, LastModifiedAndConditionalRequests) {
  const std::string stamp = "Tue, 14 Nov 2023 22:13:20 GMT";  // 1700000000
  EXPECT_EQ(header(get("/js/app.js"), "Last-Modified"), stamp);

  struct Case {
    std::string name, value;
    int status;
  };
  // One second decides: with the date 22:13:19 the file at 22:13:20 is newer, so If-Modified-Since
  // gives 200 and If-Unmodified-Since gives 412. A later date than the file's also gives 304, a
  // date that cannot be read is ignored, and header names match in lower case too.
  const std::vector<Case> cases = {
      {"If-Modified-Since", stamp, 304},
      {"if-modified-since", "Wed, 15 Nov 2023 00:00:00 GMT", 304},
      {"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT", 200},
      {"If-Modified-Since", "garbage", 200},
      {"If-Unmodified-Since", stamp, 200},
      {"If-Unmodified-Since", "Tue, 14 Nov 2023 22:13:19 GMT", 412},
  };
  for (const auto& c : cases) {
    const Response r = get("/js/app.js", {{c.name, c.value}});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << c.value;
    // A 304 tells the client to use its own copy, so it must carry neither body nor Content-Type.
    if (c.status == 304) {
      EXPECT_EQ(r.Body(), "");
      EXPECT_EQ(r.FindHeader("Content-Type"), nullptr);
    }
  }
}

// The file has ten bytes, so valid positions are 0 to 9 and both ends of a range are included: 2-4
// gives three bytes. "7-" runs to the end, "-2" means the last two, and 5-50 is cut to 5-9. A
// start of 10 or a suffix of zero bytes selects nothing and gives 416, whose Content-Range names
// only the size.
TEST_F(StaticFilesTest, Ranges) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::string content_range;
  };
  const std::string stamp = FormatHttpDate(1700000000);
  const std::vector<Case> cases = {
      {{{"Range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
      {{{"Range", "bytes=7-"}}, 206, "789", "bytes 7-9/10"},
      {{{"Range", "bytes=-2"}}, 206, "89", "bytes 8-9/10"},
      {{{"Range", "bytes=5-50"}}, 206, "56789", "bytes 5-9/10"},
      {{{"Range", "bytes=10-"}}, 416, "", "bytes */10"},
      {{{"Range", "bytes=-0"}}, 416, "", "bytes */10"},
      {{{"Range", "bytes=0-1,4-5"}}, 200, "0123456789", "<none>"},  // several: whole file
      {{{"Range", "bytes=5-2"}}, 200, "0123456789", "<none>"},      // malformed: ignored
      {{{"Range", "lines=1-2"}}, 200, "0123456789", "<none>"},
  };
  for (const auto& c : cases) {
    const Response r = get("/data.bin", c.headers);
    EXPECT_EQ(r.status, c.status) << c.headers[0].second;
    EXPECT_EQ(r.Body(), c.body) << c.headers[0].second;
    EXPECT_EQ(header(r, "Content-Range"), c.content_range) << c.headers[0].second;
  }
}

TEST_F(StaticFilesTest, IfRangeHonoursOnlyTheExactDateOrEntityTag) {
  // Writing sets the modification time to now, so the fixed time has to be put back afterwards or
  // the stamp below would not match.
  write("static/js/app.js", "0123456789");
  fs::last_write_time(root_ / "js" / "app.js",
                      fs::file_time_type::clock::from_sys(
                          std::chrono::sys_seconds{std::chrono::seconds{1700000000}}));
  const std::string stamp = FormatHttpDate(1700000000);
  // Read only after the rewrite, since new bytes give a new tag.
  const std::string etag = header(get("/js/app.js"), "ETag");
  // A match lets the range through as 206; anything else sends the whole file with 200, never an
  // error. The date must be equal, so even an older one such as second 1 does not count.
  const std::vector<std::pair<std::string, int>> cases = {
      {stamp, 206},      {FormatHttpDate(1), 200},
      {etag, 206},       {"W/" + etag, 200},  // If-Range compares strongly
      {"\"etag\"", 200},
  };
  for (const auto& [if_range, status] : cases) {
    EXPECT_EQ(get("/js/app.js", {{"Range", "bytes=0-1"}, {"If-Range", if_range}}).status, status)
        << if_range;
  }
}

TEST_F(StaticFilesTest, EntityTagAndItsConditionalRequests) {
  const Response first = get("/js/app.js");
  const std::string etag = header(first, "ETag");
  // The tag must be strong, with no W/ before the opening quote, and must hold something between
  // its quotes. The rows below build the weak form from it by putting W/ in front.
  ASSERT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;
  const std::string stamp = header(first, "Last-Modified");

  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  // If-None-Match compares weakly and gives 304 on a match, while If-Match compares strongly and
  // gives 412 without one. In the last row the date of second 1 alone would give 412, but the
  // matching If-Match settles it and the answer is 200.
  const std::vector<Case> cases = {
      {{{"If-None-Match", etag}}, 304},
      {{{"If-None-Match", "\"other\", W/" + etag}}, 304},  // a list; weak comparison
      {{{"If-None-Match", " * "}}, 304},
      {{{"If-None-Match", "\"a,b\", \"other\""}}, 200},  // a comma inside a tag
      {{{"If-None-Match", "garbage"}}, 200},
      // A tag condition decides instead of the date beside it.
      {{{"If-None-Match", "\"other\""}, {"If-Modified-Since", stamp}}, 200},
      {{{"If-Match", etag}}, 200},
      {{{"If-Match", "W/" + etag}}, 412},  // strong comparison
      {{{"If-Match", "\"other\""}}, 412},
      {{{"If-Match", etag}, {"If-Unmodified-Since", FormatHttpDate(1)}}, 200},
  };
  for (const auto& c : cases) {
    const Response r = get("/js/app.js", c.headers);
    EXPECT_EQ(r.status, c.status) << c.headers[0].first << ": " << c.headers[0].second;
    // A 304 repeats the tag, so the client knows which of its copies is meant.
    if (c.status == 304) {
      EXPECT_EQ(r.Body(), "");
      EXPECT_EQ(header(r, "ETag"), etag);
    }
  }

  // New bytes give a new tag, and the old one no longer matches.
  write("static/js/app.js", "console.log(\"changed\");\n");
  // The same route sees the new file at once; nothing has to be reset between the write and the
  // request.
  EXPECT_NE(header(get("/js/app.js"), "ETag"), etag);
  EXPECT_EQ(get("/js/app.js", {{"If-None-Match", etag}}).status, 200);
}

// A name counts as hashed when one whole part of the file name, between dots or hyphens, is
// hexadecimal and at least 8 digits long. Upper case counts as well, and the part may be the
// entire name.
TEST(StaticFilesCache, HashedNamesAreKeptForAYearOthersRevalidated) {
  // 31536000 seconds are 365 days of 86400 seconds. Such an answer is not asked for again within
  // the year, so a name taken for hashed by mistake would keep old bytes in browsers.
  constexpr std::string_view kYear = "public, max-age=31536000, immutable";
  // In "app.3f2a9c1d0x.css" nine hexadecimal digits stand before the x, yet the part as a whole is
  // not hexadecimal, so the file is revalidated.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"css/app.d7bcb8b04f61.css", kYear},
      {"vendor/chart.7d1d695f6f08.umd.js", kYear},
      {"app.3F2A9C1D.css", kYear},
      {"lib-0123abcd.js", kYear},
      {"0123456789abcdef0123", kYear},
      {"app.3f2a9c1.css", "no-cache"},   // 7 digits
      {"app.3f2a9c1g.css", "no-cache"},  // not all hexadecimal
      {"app.3f2a9c1d0x.css", "no-cache"},
      {"deadbeef00/app.css", "no-cache"},  // a folder's name says nothing of the file
      {"js/dashboard-charts.js", "no-cache"},
      {"index.html", "no-cache"},
      {"", "no-cache"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(CacheControlFor(name), expected) << name;
}

TEST_F(StaticFilesTest, CacheControlOnEveryAnswerOfAFile) {
  write("static/css/app.0123abcd.css", "body{}");
  const Response hashed = get("/css/app.0123abcd.css");
  EXPECT_EQ(hashed.status, 200);
  EXPECT_EQ(header(hashed, "Cache-Control"), "public, max-age=31536000, immutable");
  // Sends back the tag of the first answer to get a 304, which must carry the same caching rule as
  // the 200.
  const Response revalidated =
      get("/css/app.0123abcd.css", {{"If-None-Match", header(hashed, "ETag")}});
  EXPECT_EQ(revalidated.status, 304);
  EXPECT_EQ(header(revalidated, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(header(get("/js/app.js"), "Cache-Control"), "no-cache");
  EXPECT_EQ(header(get("/docs/"), "Cache-Control"), "no-cache");
}

// Locations are relative and resolve against the requested path: "docs/" under /static/docs leads
// to /static/docs/, and "../app.js" under /static/js/app.js/ leads to /static/js/app.js. Blanks
// are escaped and the query is carried over. A missing index.html gives 404 and no redirect to its
// folder.
TEST_F(StaticFilesTest, DirectoriesAndIndexFiles) {
  struct Case {
    std::string path;
    std::string query;
    int status;
    std::string location;
  };
  const std::vector<Case> cases = {
      {"/docs", "", 301, "docs/"},
      {"/docs", "v=2", 301, "docs/?v=2"},
      {"/docs/index.html", "", 301, "./"},
      {"/js/app.js/", "", 301, "../app.js"},
      {"/a b", "", 301, "a%20b/"},
      {"/docs/missing/index.html", "", 404, "<none>"},
      {"/index.html.d/index.html", "", 301, "index.html/"},  // a directory, whatever its name
  };
  for (const auto& c : cases) {
    const Response r = get(c.path, {}, "GET", c.query);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(header(r, "Location"), c.location) << c.path;
  }
  // /js/ holds a file and /empty/ holds none, yet both answers are the same, so a listing does not
  // reveal names.
  for (const char* listing : {"/", "/empty/", "/js/"}) {
    const Response r = get(listing);
    EXPECT_EQ(r.status, 404) << listing;
    EXPECT_EQ(r.Body(), kEmptyListing) << listing;
    EXPECT_EQ(header(r, "Content-Type"), "text/html; charset=utf-8") << listing;
  }
}

// Every attempt gives the same 404, whether the name leads outside, holds a backslash or a zero
// byte, is a pipe or does not exist. The two names with a zero byte are built with their length,
// 12 and 15, because a plain literal would end at that byte.
TEST_F(StaticFilesTest, NothingOutsideTheRootAndNoDevicesOrPipes) {
  // The filepath arrives decoded: "%2e%2e" and "..%2f" are ".." by now.
  const std::vector<std::string> attempts = {"/../secret.txt",
                                             "/js/../../secret.txt",
                                             "/../../../../etc/passwd",
                                             "/link.txt",
                                             "/absolute-link.js",
                                             "/up/secret.txt",
                                             "/..\\secret.txt",
                                             "/js\\app.js",
                                             std::string("/\0secret.txt", 12),
                                             std::string("/js/app.js\0.png", 15),
                                             "/pipe",
                                             "/js/missing.js",
                                             "/nothere/",
                                             ""};
  for (const std::string& path : attempts) {
    const Response r = get(path);
    EXPECT_EQ(r.status, 404) << path;
    // "outside" is the whole content of secret.txt, so finding it would prove that the file was
    // read.
    EXPECT_EQ(r.Body().find("outside"), std::string::npos) << path;
    // "" is the root directory: its empty listing, still 404.
    if (!path.empty()) {
      EXPECT_EQ(r.Body(), "") << path;
    }
  }
  // ".." stays inside: it climbs to the root, not above it.
  const Response inside = get("/../js/app.js");
  EXPECT_EQ(inside.status, 200);
  EXPECT_EQ(inside.Body(), "console.log(\"hi\");\n");
}

// A root that does not exist is no error when the route is made; the request is answered 404 with
// an empty body.
TEST(StaticFiles, MissingRootAnswers404) {
  const HandlerFn handler = StaticFiles("/nonexistent/static-root").handler;
  Request req;
  req.method = "GET";
  req.params["filepath"] = "/js/app.js";
  const Response r = handler(req);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.Body(), "");
}

// Bytes are kept between requests; each change of the file below them shows
// at once, and a name turned into a way out of the root is refused.
TEST_F(StaticFilesTest, KeptBytesFollowEveryChangeOfTheFile) {
  // Turns Unix seconds into the clock of file times, so that a test can give two files exactly the
  // same time.
  const auto at = [](int64_t seconds) {
    return fs::file_time_type::clock::from_sys(
        std::chrono::sys_seconds{std::chrono::seconds{seconds}});
  };
  // The first request lets the handler keep the bytes; the second asks again while they are kept,
  // before anything changes.
  ASSERT_EQ(get("/data.bin").Body(), "0123456789");
  ASSERT_EQ(get("/data.bin").Body(), "0123456789");

  // Both texts have ten bytes, so the size cannot show this change.
  write("static/data.bin", "abcdefghij");  // in place, same size
  fs::last_write_time(root_ / "data.bin", at(1700000100));
  EXPECT_EQ(get("/data.bin").Body(), "abcdefghij");

  // Replaced by another file of the same size and time.
  write("static/next.bin", "ABCDEFGHIJ");
  fs::last_write_time(root_ / "next.bin", at(1700000100));
  // The new file has the size and the modification time of the old one, so a comparison of those
  // two alone would still answer the small letters.
  fs::rename(root_ / "next.bin", root_ / "data.bin");
  EXPECT_EQ(get("/data.bin").Body(), "ABCDEFGHIJ");
  // Ranges are cut from the new bytes as well: positions 2 to 4 of ABCDEFGHIJ are CDE.
  EXPECT_EQ(get("/data.bin", {{"Range", "bytes=2-4"}}).Body(), "CDE");

  fs::remove(root_ / "data.bin");
  // The name was served a moment ago and its bytes were kept, yet the link must be judged afresh
  // and refused.
  fs::create_symlink(dir_ / "secret.txt", root_ / "data.bin");
  EXPECT_EQ(get("/data.bin").status, 404);
  // Removes the link, not its target. The name is now gone altogether and must give 404 in spite
  // of the kept bytes.
  fs::remove(root_ / "data.bin");
  EXPECT_EQ(get("/data.bin").status, 404);
}

// A file the handler served is answered in place from then on, byte for
// byte as the handler answers it, conditions and ranges included; what the
// handler has not kept (directories, missing files) is left to it.
TEST_F(StaticFilesTest, KeptFilesAreAnsweredInPlaceAsTheHandlerWould) {
  // Asked before the handler has served the file, in_place has nothing to give. This check must
  // stay ahead of the first handler call.
  EXPECT_FALSE(route_.in_place(request("/js/app.js")));
  const Response served = handler_(request("/js/app.js"));
  const auto etag = header(served, "ETag");
  // The variants cover a full answer, a 304 by tag, a 206 with part of the bytes, and a 304 by
  // date.
  const std::vector<std::vector<std::pair<std::string, std::string>>> variants = {
      {},
      {{"If-None-Match", etag}},
      {{"Range", "bytes=2-4"}},
      {{"If-Modified-Since", FormatHttpDate(1700000000)}},
  };
  for (const auto& headers : variants) {
    const auto in_place = route_.in_place(request("/js/app.js", headers));
    // An assertion that ends the test, because the next line reads the value.
    ASSERT_TRUE(in_place.has_value()) << (headers.empty() ? "plain" : headers[0].first);
    // Compares the full text of both answers, head and body, so a header that is missing or in
    // another order shows up too.
    EXPECT_EQ(wire(*in_place), wire(handler_(request("/js/app.js", headers))))
        << (headers.empty() ? "plain" : headers[0].first);
  }

  // The sealed copy that sendfile sends holds the same bytes.
  const auto plain = route_.in_place(request("/js/app.js"));
  ASSERT_TRUE(plain && plain->file_body);
  // pread starts at offset 0 and leaves the descriptor's position alone, so checking the copy does
  // not disturb other users of it. The count it returns must equal the announced size.
  std::string copy(plain->file_body->size, '\0');
  ASSERT_EQ(pread(plain->file_body->fd, copy.data(), copy.size(), 0),
            static_cast<ssize_t>(copy.size()));
  EXPECT_EQ(copy, "console.log(\"hi\");\n");

  // Once the handler has seen a change, the new bytes are answered in place.
  write("static/js/app.js", "console.log(\"neu\");\n");
  // The handler goes first on purpose: its call takes in the change that in_place is then expected
  // to answer.
  EXPECT_EQ(handler_(request("/js/app.js")).Body(), "console.log(\"neu\");\n");
  EXPECT_EQ(route_.in_place(request("/js/app.js"))->Body(), "console.log(\"neu\");\n");

  (void)handler_(request("/docs/"));
  // Each path goes through the handler first, so an empty result cannot come from never having
  // asked. Even /docs/, which is served with 200, is not answered in place.
  for (const char* path : {"/docs/", "/docs/index.html", "/js/missing.js", "/", "/link.txt"}) {
    (void)handler_(request(path));
    EXPECT_FALSE(route_.in_place(request(path))) << path;
  }
}

}  // namespace
}  // namespace talerwerk::http
