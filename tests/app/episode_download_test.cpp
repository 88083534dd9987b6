// Whole runs of the scan button against feeds and episodes served on 127.0.0.1: the real feed
// fetch, the real HTTP client and real files in a temporary download folder.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/episode_download.h"
#include "http/http_cli.h"
#include "platform/message_loop.h"
#include "tests/app/feed_monitor_fixture.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/server_process.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::HeaderList;
using test_support::InPieces;
using test_support::NormalResponse;
using test_support::ScriptedResponse;

std::string Episode(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// The first 2000 of 5000 announced bytes, then the connection ends as `after` says.
ScriptedResponse BrokenOffEpisode(test_support::AfterResponse after) {
    ScriptedResponse response = InPieces(NormalResponse(200, Episode(5000)), 1000, 5ms);
    response.pieces.resize(2);
    response.after = after;
    return response;
}

class EpisodeDownloadTest : public testing::FeedMonitorTest {
  protected:
    EpisodeDownloadTest() : folder_(programDir_ + "downloads/") { view_.folderText = folder_; }

    std::string EpisodeUrl(const std::string& name) const { return episodes_.Url("/" + name); }

    // A feed announcing the named episodes (then the items as written), fetched through the next
    // scripted feed connection.
    void AddFeedOf(const std::vector<std::string>& names, const std::string& items = "") {
        feeds_.AddConnection(NormalResponse(200, FeedOf(names, items)));
        monitor_->AddEntry(feeds_.Url("/feed" + std::to_string(monitor_->FeedCount())));
    }
    std::string FeedOf(const std::vector<std::string>& names, const std::string& items = "") {
        std::string document = "<rss><channel>";
        for (const auto& name : names)
            document +=
                "<item><enclosure url=\"" + EpisodeUrl(name) + "\" type=\"audio/mpeg\"/></item>";
        return document + items + "</channel></rss>";
    }
    std::string DatedItem(const std::string& name, const std::string& date) {
        return "<item><title>" + name + "</title><pubDate>" + date + "</pubDate><enclosure url=\"" +
               EpisodeUrl(name) + "\"/></item>";
    }

    std::string FileContents(const std::string& name) const { return ReadFile(folder_ + name); }
    bool Exists(const std::string& name) const { return fs::exists(folder_ + name); }

    // Only the summary was shown, with text k.
    void ExpectOnlySummary(int k) {
        ASSERT_EQ(app_.ShownBoxes().size(), 1u);
        ExpectSummary(k);
    }

    const std::vector<int>& Gauge(const std::string& name) {
        return view_.gaugeValues[{Window::Progress, name}];
    }
    bool ProgressShown() { return view_.visible[{Window::Progress, ""}]; }

    std::string folder_;
    test_support::ScriptedHttpServer feeds_;
    test_support::ScriptedHttpServer episodes_;
};

TEST_F(EpisodeDownloadTest, ANewEpisodeLandsWithTheServersBytesAndTheNextRunFindsNothingNew) {
    const std::string bytes = Episode(100'000);
    AddFeedOf({"show-1.mp3", "older.mp3"});  // a new feed: only its newest episode is fetched
    episodes_.AddConnection(NormalResponse(200, bytes));
    bool shownDuringDownload = false;
    view_.onGaugeValue = [&](const std::string&, int) { shownDuringDownload = ProgressShown(); };

    monitor_->Button3Click();

    EXPECT_EQ(FileContents("show-1.mp3"), bytes);
    EXPECT_FALSE(Exists("show-1.mp3.part") || Exists("older.mp3"));
    ExpectOnlySummary(3);
    EXPECT_TRUE(shownDuringDownload);
    EXPECT_FALSE(ProgressShown());
    EXPECT_EQ(view_.Caption(Window::Progress, "Label1"), "1 / 1");
    EXPECT_EQ(view_.Caption(Window::Progress, "Label4"), "show-1.mp3");
    // Labels are centred on their own widths: (432 div 2) - (width div 2).
    EXPECT_EQ((view_.lefts[{Window::Progress, "Label4"}]), 216 - 7 * 10 / 2);
    EXPECT_EQ(Gauge("Gauge2").back(), 100);
    EXPECT_EQ(Gauge("Gauge1"), std::vector<int>{0});
    ASSERT_EQ(episodes_.Requests().size(), 1u);
    EXPECT_TRUE(episodes_.Requests()[0].raw.starts_with("GET /show-1.mp3 HTTP/1.0\r\n"));

    // The same episode under a feed added again: its file is there.
    app_.ClearRecord();
    AddFeedOf({"show-1.mp3"});
    monitor_->DelEintrag(0);
    monitor_->Button3Click();
    ExpectOnlySummary(5);
    EXPECT_EQ(episodes_.Requests().size(), 1u);
}

TEST_F(EpisodeDownloadTest, FailedDownloadsLeaveNoFileCountNothingAndAreListed) {
    AddFeedOf({"missing.mp3"});
    episodes_.AddConnection(NormalResponse(404, "<html>not here</html>"));
    AddFeedOf({"refused.mp3"});
    episodes_.AddConnection(NormalResponse(401, "<html>who are you</html>"));
    AddFeedOf({"cut.mp3"});
    ScriptedResponse cut = NormalResponse(200, "only half", {{"Content-Length", "1000"}});
    episodes_.AddConnection(cut);
    AddFeedOf({"moved.mp3"});
    episodes_.AddConnection(NormalResponse(302, "<html>moved, but not saying where</html>"));
    AddFeedOf({"reset.mp3"});
    episodes_.AddConnection(BrokenOffEpisode(test_support::AfterResponse::Reset));
    AddFeedOf({"empty.mp3"});
    episodes_.AddConnection(NormalResponse(200, ""));
    AddFeedOf({"closed.mp3"});
    episodes_.AddConnection(test_support::RawResponse("HTTP/1.0 200 OK\r\n\r\n"));
    AddFeedOf({"garbage.mp3"});
    episodes_.AddConnection(test_support::RawResponse("<html>no status line</html>\r\n\r\nbody"));

    monitor_->Button3Click();

    EXPECT_EQ(episodes_.Requests().size(), 8u);
    EXPECT_FALSE(fs::exists(folder_ + "missing.mp3"));
    EXPECT_TRUE(fs::is_empty(folder_));
    EXPECT_EQ(monitor_->NewFileCount, 0);
    ASSERT_EQ(app_.ShownBoxes().size(), 2u);
    EXPECT_EQ(app_.ShownBoxes()[0].text, monitor_->MessageText(5));
    std::vector<std::string> reasons;
    for (const FailedDownload& failed : monitor_->FailedDownloads())
        reasons.push_back(failed.FileName + ": " + failed.Reason);
    const std::string cutShort = "cut.mp3: Der Server hat die Verbindung vor dem Ende der Datei beendet";
    ASSERT_EQ(reasons.size(), 8u);
    EXPECT_EQ(reasons[0], "missing.mp3: 404 Not Found");
    EXPECT_EQ(reasons[1], "refused.mp3: 401 Unauthorized");
    EXPECT_EQ(reasons[2], cutShort);
    EXPECT_EQ(reasons[3], "moved.mp3: 302 Found");
    EXPECT_EQ(reasons[4], "reset.mp3: Der Server hat die Verbindung zurückgesetzt");
    EXPECT_EQ(reasons[5], "empty.mp3: Der Server hat eine leere Datei geschickt");
    EXPECT_EQ(reasons[6], "closed.mp3: Der Server hat eine leere Datei geschickt");
    EXPECT_EQ(reasons[7], "garbage.mp3: Der Server hat nicht mit HTTP geantwortet");
    std::string listed = "Diese Downloads sind fehlgeschlagen:";
    for (const auto& reason : reasons)
        listed += "\n" + reason;
    EXPECT_EQ(app_.ShownBoxes()[1].text, listed);
    EXPECT_EQ(app_.ShownBoxes()[1].caption, "Downloads fehlgeschlagen!");
    EXPECT_FALSE(monitor_->ScanBusy);

    // In English, and the next run starts a new list.
    app_.ClearRecord();
    monitor_->InEnglish();
    for (int feeds = monitor_->FeedCount(); feeds > 0; --feeds)
        monitor_->DelEintrag(0);
    AddFeedOf({"missing.mp3"});
    episodes_.AddConnection(NormalResponse(404, "<html>not here</html>"));
    AddFeedOf({"cut.mp3"});
    episodes_.AddConnection(cut);
    monitor_->Button3Click();
    ASSERT_EQ(app_.ShownBoxes().size(), 2u);
    EXPECT_EQ(app_.ShownBoxes()[0].text, "There are no new files.");
    EXPECT_EQ(app_.ShownBoxes()[1].text,
              "These downloads failed:\nmissing.mp3: 404 Not Found\n"
              "cut.mp3: The server closed the connection before the end of the file");
    EXPECT_EQ(app_.ShownBoxes()[1].caption, "Downloads failed!");
}

TEST_F(EpisodeDownloadTest, TheFailureBoxListsTwentyAndCountsTheRest) {
    for (int i = 0; i < 23; ++i)  // nothing listens on port 1: each download fails at once
        AddFeedOf({}, "<item><enclosure url=\"http://127.0.0.1:1/" + std::to_string(i) +
                          ".mp3\"/></item>");
    monitor_->InEnglish();
    monitor_->Button3Click();
    ASSERT_EQ(monitor_->FailedDownloads().size(), 23u);
    ASSERT_EQ(app_.ShownBoxes().size(), 2u);
    const std::string& text = app_.ShownBoxes()[1].text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
    EXPECT_NE(text.find("\n19.mp3: 127.0.0.1 refuses the connection"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n20.mp3"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n… and 3 more")) << text;
}

TEST_F(EpisodeDownloadTest, ASilentServerIsGivenUpAndTheRunGoesOn) {
    monitor_->DownloadInactivityLimit = 300ms;
    AddFeedOf({"never.mp3"});
    episodes_.AddConnection(test_support::StalledResponse());
    AddFeedOf({"stalls.mp3"});
    episodes_.AddConnection(BrokenOffEpisode(test_support::AfterResponse::Stall));
    AddFeedOf({"fine.mp3"});
    episodes_.AddConnection(NormalResponse(200, "fine"));
    monitor_->InEnglish();

    monitor_->Button3Click();
    EXPECT_FALSE(Exists("never.mp3") || Exists("never.mp3.part"));
    EXPECT_FALSE(Exists("stalls.mp3") || Exists("stalls.mp3.part"));
    EXPECT_EQ(FileContents("fine.mp3"), "fine");
    EXPECT_EQ(monitor_->NewFileCount, 1);
    ASSERT_EQ(app_.ShownBoxes().size(), 2u);
    EXPECT_EQ(app_.ShownBoxes()[1].text,
              "These downloads failed:\nnever.mp3: No answer from 127.0.0.1 for 0.3 seconds\n"
              "stalls.mp3: No answer from 127.0.0.1 for 0.3 seconds");
}

TEST_F(EpisodeDownloadTest, BothCancelButtonsWorkWhileAServerIsSilent) {
    // Far beyond the clicks, far below the test's own limit: a cancel that does nothing shows as
    // the silence failures.
    monitor_->DownloadInactivityLimit = 2s;
    AddFeedOf({"silent.mp3"});
    episodes_.AddConnection(test_support::StalledResponse());
    AddFeedOf({"silent-too.mp3"});
    episodes_.AddConnection(test_support::StalledResponse());
    AddFeedOf({"never-fetched.mp3"});
    // The user clicks once each request has reached its silent server, each button once: the
    // second download may be under way before the server has seen its request.
    int clicks = 0;
    platform::HWND clicker = platform::AllocateHWnd(
        [&](platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) {
            const std::size_t requests = episodes_.Requests().size();
            if (clicks == 0 && requests == 1) {
                ++clicks;
                monitor_->CancelCurrentDownload();
            } else if (clicks == 1 && requests == 2) {
                ++clicks;
                monitor_->CancelAllDownloads();
            }
            return platform::LRESULT{0};
        });
    platform::SetTimer(clicker, 1, 10);
    monitor_->Button3Click();
    platform::DestroyWindow(clicker);
    EXPECT_EQ(episodes_.Requests().size(), 2u);
    EXPECT_EQ(feeds_.Requests().size(), 2u);
    EXPECT_TRUE(monitor_->FailedDownloads().empty());  // a cancel is no failure
    ExpectOnlySummary(9);
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(EpisodeDownloadTest, CancellingTheOnlyDownloadEndsWithNoNewFiles) {
    AddFeedOf({"long.mp3"});
    episodes_.AddConnection(InPieces(NormalResponse(200, Episode(2000)), 100, 20ms));
    view_.onGaugeValue = [&](const std::string& gauge, int) {
        if (gauge == "Gauge2") monitor_->CancelCurrentDownload();
    };
    monitor_->Button3Click();
    EXPECT_FALSE(Exists("long.mp3"));
    EXPECT_FALSE(Exists("long.mp3.part"));
    EXPECT_EQ(monitor_->NewFileCount, 0);
    ExpectOnlySummary(5);
    EXPECT_FALSE(ProgressShown());
}

TEST_F(EpisodeDownloadTest, ACancelArrivingAfterTheRequestEndedKeepsNoErrorPage) {
    // The click is handled after the answer has ended the request but before Get returned.
    AddFeedOf({"late.mp3"});
    episodes_.AddConnection(NormalResponse(404, "<html>not here</html>"));
    AddFeedOf({"later.mp3"});
    episodes_.AddConnection(NormalResponse(404, "<html>not here either</html>"));
    std::set<std::string> clicked;
    monitor_->HttpCli1()->OnRequestDone = [&](THttpCli*, THttpRequest, std::uint16_t) {
        std::string file = view_.Caption(Window::Progress, "Label4");
        if (!clicked.insert(file).second) return;
        if (file == "late.mp3") monitor_->CancelCurrentDownload();
        if (file == "later.mp3") monitor_->CancelAllDownloads();
    };
    monitor_->Button3Click();
    EXPECT_FALSE(Exists("late.mp3") || Exists("later.mp3"));
    EXPECT_EQ(monitor_->NewFileCount, 0);  // taken back once, not twice
    ExpectOnlySummary(9);
}

TEST_F(EpisodeDownloadTest, CancellingAllDuringTheSecondOfThreeKeepsTheFirstAndStops) {
    AddFeedOf({"one.mp3"});
    episodes_.AddConnection(NormalResponse(200, "first"));
    AddFeedOf({"two.mp3"});
    episodes_.AddConnection(InPieces(NormalResponse(200, Episode(2000)), 100, 20ms));
    AddFeedOf({"three.mp3"});
    view_.onGaugeValue = [&](const std::string& gauge, int) {
        if (gauge == "Gauge2" && view_.Caption(Window::Progress, "Label4") == "two.mp3")
            monitor_->CancelAllDownloads();
    };
    monitor_->Button3Click();
    EXPECT_EQ(FileContents("one.mp3"), "first");
    EXPECT_FALSE(Exists("two.mp3") || Exists("two.mp3.part"));
    EXPECT_EQ(feeds_.Requests().size(), 2u);  // the third feed is never fetched
    ExpectOnlySummary(9);
}

TEST_F(EpisodeDownloadTest, CancellingAllDuringAFeedsFirstNewEpisodeStartsNoneOfTheRest) {
    AddFeedOf({"old.mp3"});
    episodes_.AddConnection(NormalResponse(200, "old"));
    monitor_->Button3Click();  // the feed is known now: its next episodes are all new
    app_.ClearRecord();
    feeds_.AddConnection(NormalResponse(200, FeedOf({"new-1.mp3", "new-2.mp3", "old.mp3"})));
    episodes_.AddConnection(InPieces(NormalResponse(200, Episode(2000)), 100, 20ms));
    episodes_.AddConnection(NormalResponse(200, "never asked for"));
    view_.onGaugeValue = [&](const std::string& gauge, int) {
        if (gauge == "Gauge2") monitor_->CancelAllDownloads();
    };
    monitor_->Button3Click();
    EXPECT_EQ(episodes_.Requests().size(), 2u);  // old.mp3 and the first new one
    EXPECT_FALSE(Exists("new-1.mp3") || Exists("new-2.mp3"));
    ExpectOnlySummary(9);
}

TEST(ProgressGaugeValue, HundredthsOfTheAnnouncedLength) {
    EXPECT_EQ(ProgressGaugeValue(100, 1000), 10);
    EXPECT_EQ(ProgressGaugeValue(1000, 1000), 100);
    EXPECT_EQ(ProgressGaugeValue(6000, 12345), 48);  // divisor 123
    EXPECT_EQ(ProgressGaugeValue(100, 150), 100);    // divisor 1: clamped from 100 on
    EXPECT_EQ(ProgressGaugeValue(149, 150), 100);
    EXPECT_EQ(ProgressGaugeValue(99, 150), 99);
    // Below 100 bytes there are no whole hundredths: the exact share instead of a division by 0.
    EXPECT_EQ(ProgressGaugeValue(25, 50), 50);
    EXPECT_EQ(ProgressGaugeValue(50, 50), 100);
    // No announced length: the gauge stays at 0.
    EXPECT_EQ(ProgressGaugeValue(5000, -1), 0);
    EXPECT_EQ(ProgressGaugeValue(0, 0), 0);
    // Files past 2 GiB.
    EXPECT_EQ(ProgressGaugeValue(3'000'000'000, 6'000'000'000), 50);
}

TEST_F(EpisodeDownloadTest, TheGaugeFollowsTheBodyAndStaysAtZeroWithoutALength) {
    AddFeedOf({"known.mp3"});
    episodes_.AddConnection(InPieces(NormalResponse(200, Episode(1000)), 100, 10ms));
    AddFeedOf({"unknown.mp3"});
    ScriptedResponse unknown{{{"HTTP/1.0 200 OK\r\n\r\n" + Episode(3000)}}};
    episodes_.AddConnection(InPieces(unknown, 500, 5ms));
    std::vector<int> knownValues;
    std::vector<int> unknownValues;
    view_.onGaugeValue = [&](const std::string& gauge, int value) {
        if (gauge != "Gauge2") return;
        bool known = view_.Caption(Window::Progress, "Label4") == "known.mp3";
        (known ? knownValues : unknownValues).push_back(value);
    };
    monitor_->Button3Click();
    ASSERT_FALSE(knownValues.empty());
    EXPECT_TRUE(std::is_sorted(knownValues.begin(), knownValues.end()));
    EXPECT_EQ(knownValues.back(), 100);
    EXPECT_EQ(unknownValues, std::vector<int>(unknownValues.size(), 0));
    EXPECT_FALSE(unknownValues.empty());
    EXPECT_EQ(FileContents("unknown.mp3"), Episode(3000));
}

TEST_F(EpisodeDownloadTest, TheProxyFieldSendsTheRequestToTheProxyEvenWhenHidden) {
    test_support::ScriptedHttpServer proxy;
    view_.proxyText = "127.0.0.1:" + std::to_string(proxy.Port());
    view_.proxyChecked = false;
    feeds_.AddConnection(NormalResponse(
        200, "<rss><item><enclosure url=\"http://episodes.invalid:8080/via-proxy.mp3\"/></item></rss>"));
    monitor_->AddEntry(feeds_.Url("/feed"));
    proxy.AddConnection(NormalResponse(200, "proxied"));
    monitor_->Button3Click();
    ASSERT_EQ(proxy.Requests().size(), 1u);
    const std::string request = proxy.Requests()[0].raw;
    EXPECT_TRUE(request.starts_with("GET http://episodes.invalid:8080/via-proxy.mp3 HTTP/1.0\r\n"))
        << request;
    EXPECT_NE(request.find("\r\nHost: episodes.invalid:8080\r\n"), std::string::npos) << request;
    EXPECT_EQ(FileContents("via-proxy.mp3"), "proxied");
}

TEST_F(EpisodeDownloadTest, ASocks5ProxyTextDownloadsThroughTheSocksServer) {
    test_support::LocalMicrosocks socks("listener", "pass");
    view_.proxyText = "socks5://listener:pass@127.0.0.1:" + std::to_string(socks.Port());
    AddFeedOf({"via-socks.mp3"});
    episodes_.AddConnection(NormalResponse(200, Episode(50'000)));
    monitor_->Button3Click();
    EXPECT_EQ(FileContents("via-socks.mp3"), Episode(50'000));
    ExpectOnlySummary(3);
}

TEST_F(EpisodeDownloadTest, ALeftoverPartialFileIsReplaced) {
    fs::create_directories(folder_);
    std::ofstream(folder_ + "again.mp3.part") << "fragment of a crashed run, longer than the file";
    AddFeedOf({"again.mp3"});
    episodes_.AddConnection(NormalResponse(200, "whole"));
    monitor_->Button3Click();
    EXPECT_EQ(FileContents("again.mp3"), "whole");
    EXPECT_FALSE(Exists("again.mp3.part"));
}

TEST_F(EpisodeDownloadTest, AnUnchangedFeedIsDoneWithUnlessOneOfItsDownloadsFailed) {
    const auto feedWithTag = [&](const std::string& name, const std::string& tag) {
        return NormalResponse(200, FeedOf({name}), {{"ETag", tag}});
    };
    feeds_.AddConnection(feedWithTag("a.mp3", "\"f1\""));
    monitor_->AddEntry(feeds_.Url("/a"));
    feeds_.AddConnection(feedWithTag("b.mp3", "\"g1\""));
    monitor_->AddEntry(feeds_.Url("/b"));
    episodes_.AddConnection(NormalResponse(200, "a"));
    episodes_.AddConnection(NormalResponse(404, "not yet"));
    monitor_->Button3Click();
    ASSERT_EQ(FileContents("a.mp3"), "a");

    // The feed whose episode failed is asked for in full, the other one only whether it changed.
    app_.ClearRecord();
    feeds_.AddConnection(NormalResponse(304, ""));
    feeds_.AddConnection(feedWithTag("b.mp3", "\"g1\""));
    episodes_.AddConnection(NormalResponse(200, "b"));
    monitor_->Button3Click();
    EXPECT_EQ(FileContents("b.mp3"), "b");
    ExpectOnlySummary(3);
    std::vector<test_support::RecordedRequest> requests = feeds_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[2].raw.find("\r\nIf-None-Match: \"f1\"\r\n"), std::string::npos);
    EXPECT_EQ(requests[3].raw.find("If-None-Match"), std::string::npos);

    // Both unchanged: nothing new, and no question about a feed without episodes.
    app_.ClearRecord();
    feeds_.AddConnection(NormalResponse(304, ""));
    feeds_.AddConnection(NormalResponse(304, ""));
    monitor_->Button3Click();
    ExpectOnlySummary(5);
    requests = feeds_.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_NE(requests[5].raw.find("\r\nIf-None-Match: \"g1\"\r\n"), std::string::npos);
    EXPECT_EQ(episodes_.Requests().size(), 3u);
}

TEST_F(EpisodeDownloadTest, ADownloadCutShortIsContinuedByTheNextRunOrStartedOver) {
    const std::string bytes = Episode(5000);
    const std::string changed = Episode(4000).replace(0, 7, "changed");
    const HeaderList strong = {{"ETag", "\"v1\""}};
    const std::string date = "Mon, 01 Jan 2024 00:00:00 GMT";
    const std::string rest = "bytes 2000-4999/5000";  // the cut leaves 2000 body bytes
    struct Case {
        const char* name;
        HeaderList firstHeaders;
        std::vector<ScriptedResponse> answers;  // of the next run, one connection each
        std::string expected;                   // the file the next run leaves
        std::string ifRange;                    // what the next run's first request names
    };
    const Case cases[] = {
        {"the rest",
         strong,
         {NormalResponse(206, bytes.substr(2000), {{"Content-Range", rest}, {"ETag", "\"v1\""}})},
         bytes,
         "\"v1\""},
        {"by date",
         {{"Last-Modified", date}},
         {NormalResponse(206, bytes.substr(2000), {{"Content-Range", rest}})},
         bytes,
         date},
        {"Range ignored", strong, {NormalResponse(200, bytes, strong)}, bytes, "\"v1\""},
        {"changed",
         strong,
         {NormalResponse(200, changed, {{"ETag", "\"v2\""}})},
         changed,
         "\"v1\""},
        {"another start",
         strong,
         {NormalResponse(206, bytes.substr(1000), {{"Content-Range", "bytes 1000-4999/5000"}}),
          NormalResponse(200, bytes, strong)},
         bytes,
         "\"v1\""},
        {"another length",
         strong,
         {NormalResponse(206, bytes.substr(2000), {{"Content-Range", "bytes 2000-4999/6000"}}),
          NormalResponse(200, bytes, strong)},
         bytes,
         "\"v1\""},
        {"not satisfiable",
         strong,
         {NormalResponse(416, "", {{"Content-Range", "bytes */5000"}}),
          NormalResponse(200, bytes, strong)},
         bytes,
         "\"v1\""},
        {"weak ETag", {{"ETag", "W/\"v1\""}}, {NormalResponse(200, bytes)}, bytes, ""},
        {"no validator", {}, {NormalResponse(200, bytes)}, bytes, ""},
    };
    for (const Case& c : cases) {
        for (int feeds = monitor_->FeedCount(); feeds > 0; --feeds)
            monitor_->DelEintrag(0);
        const std::string name = std::string("cut-") + std::to_string(&c - cases) + ".mp3";
        // 2000 body bytes of 5000, then the connection closes.
        ScriptedResponse cut = NormalResponse(200, bytes, c.firstHeaders);
        cut.pieces[0].bytes.resize(cut.pieces[0].bytes.size() - 3000);
        AddFeedOf({name});
        episodes_.AddConnection(cut);
        monitor_->Button3Click();
        EXPECT_FALSE(Exists(name)) << c.name;
        EXPECT_EQ(Exists(name + ".part"), !c.ifRange.empty()) << c.name;
        if (!c.ifRange.empty())
            EXPECT_TRUE(FileContents(name + ".part") == bytes.substr(0, 2000)) << c.name;

        const std::size_t requestsBefore = episodes_.Requests().size();
        feeds_.AddConnection(NormalResponse(200, FeedOf({name})));
        for (const ScriptedResponse& answer : c.answers)
            episodes_.AddConnection(answer);
        monitor_->Button3Click();
        EXPECT_TRUE(FileContents(name) == c.expected) << c.name;
        EXPECT_FALSE(Exists(name + ".part")) << c.name;
        const std::vector<test_support::RecordedRequest> requests = episodes_.Requests();
        ASSERT_EQ(requests.size(), requestsBefore + c.answers.size()) << c.name;
        const std::string& first = requests[requestsBefore].raw;
        EXPECT_EQ(first.find("Range: bytes=2000-\r\n") != std::string::npos, !c.ifRange.empty())
            << c.name << "\n" << first;
        EXPECT_EQ(first.find("If-Range: " + c.ifRange + "\r\n") != std::string::npos,
                  !c.ifRange.empty())
            << c.name;
        // Starting over asks for the whole file.
        if (c.answers.size() > 1)
            EXPECT_EQ(requests.back().raw.find("Range:"), std::string::npos) << requests.back().raw;
    }

    // A download cut short whose episode leaves the feed is not continued: its file goes.
    AddFeedOf({"leaving.mp3"});
    ScriptedResponse cut = BrokenOffEpisode(test_support::AfterResponse::Close);
    cut.pieces[0].bytes.insert(cut.pieces[0].bytes.find("\r\n") + 2, "ETag: \"v\"\r\n");
    episodes_.AddConnection(cut);
    monitor_->Button3Click();
    ASSERT_TRUE(Exists("leaving.mp3.part"));
    feeds_.AddConnection(NormalResponse(200, FeedOf({"arriving.mp3", "leaving-not.mp3"})));
    episodes_.AddConnection(NormalResponse(200, "new"));
    monitor_->Button3Click();
    EXPECT_FALSE(Exists("leaving.mp3.part"));
    EXPECT_EQ(FileContents("arriving.mp3"), "new");
}

TEST_F(EpisodeDownloadTest, ANameAtTheLengthLimitIsDownloadedLikeAnyOther) {
    // 255 bytes leave no room for ".part" after the name.
    const std::string longName = std::string(251, 'n') + ".mp3";
    AddFeedOf({longName});
    episodes_.AddConnection(NormalResponse(200, "long"));
    AddFeedOf({"short.mp3"});
    episodes_.AddConnection(NormalResponse(200, "short"));
    monitor_->Button3Click();
    EXPECT_EQ(FileContents(longName), "long");
    EXPECT_EQ(FileContents("short.mp3"), "short");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
    ExpectOnlySummary(3);
}

TEST_F(EpisodeDownloadTest, AnUnwritableTargetEndsTheRunButLeavesTheProgramUsable) {
    fs::create_directories(folder_ + "blocked.mp3.part");  // a directory where the file would go
    AddFeedOf({"blocked.mp3"});
    AddFeedOf({"never.mp3"});
    EXPECT_THROW(monitor_->Button3Click(), std::exception);
    EXPECT_FALSE(monitor_->ScanBusy);
    EXPECT_FALSE(ProgressShown());
    EXPECT_TRUE(app_.ShownBoxes().empty());  // no summary; the error goes to the error report
    EXPECT_FALSE(Exists("blocked.mp3"));
    EXPECT_EQ(episodes_.Requests().size(), 0u);
    EXPECT_EQ(feeds_.Requests().size(), 1u);
}

// Files of this process cannot grow past a limit, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousSignal_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previousSignal_);
    }

  private:
    rlimit previous_{};
    sighandler_t previousSignal_;
};

TEST_F(EpisodeDownloadTest, AFullDiskEndsTheRunWithTheErrorInsteadOfASummary) {
    AddFeedOf({"big.mp3"});
    episodes_.AddConnection(NormalResponse(200, Episode(600'000)));
    AddFeedOf({"after.mp3"});
    fs::create_directories(folder_);
    FileSizeLimit full(100'000);
    try {
        monitor_->Button3Click();
        ADD_FAILURE() << "the write error was swallowed";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("write"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(monitor_->ScanBusy);
    EXPECT_FALSE(ProgressShown());
    EXPECT_TRUE(app_.ShownBoxes().empty());
    EXPECT_TRUE(fs::is_empty(folder_));
    EXPECT_EQ(feeds_.Requests().size(), 1u);
}

TEST_F(EpisodeDownloadTest, ALinkAtThePartialNameNeverLeadsTheDownloadIntoAnotherFile) {
    const std::string usersFile = programDir_ + "letter.txt";
    std::ofstream(usersFile) << "the user's own words";
    fs::create_directories(folder_);
    fs::create_symlink(usersFile, folder_ + "linked.mp3.part");
    fs::create_symlink(programDir_ + "nowhere", folder_ + "dangling.mp3.part");
    AddFeedOf({"linked.mp3"});
    episodes_.AddConnection(NormalResponse(200, "episode one"));
    AddFeedOf({"dangling.mp3"});
    episodes_.AddConnection(NormalResponse(200, "episode two"));
    monitor_->Button3Click();
    EXPECT_EQ(ReadFile(usersFile), "the user's own words");
    EXPECT_FALSE(fs::exists(programDir_ + "nowhere"));
    EXPECT_EQ(FileContents("linked.mp3"), "episode one");
    EXPECT_FALSE(fs::is_symlink(folder_ + "linked.mp3"));
    EXPECT_EQ(FileContents("dangling.mp3"), "episode two");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ + "linked.mp3.part")));
}

TEST_F(EpisodeDownloadTest, TheNewestDatedEpisodeIsFetchedAndTheNextDaysOneOnTopOfIt) {
    const std::string older = DatedItem("monday.mp3", "Mon, 09 Jun 2003 04:00:00 GMT");
    const std::string newer = DatedItem("tuesday.mp3", "Tue, 10 Jun 2003 04:00:00 GMT");
    const std::string newest = DatedItem("wednesday.mp3", "Wed, 11 Jun 2003 04:00:00 +0200");
    AddFeedOf({}, newer + older);  // newest first, as feeds list them today
    episodes_.AddConnection(NormalResponse(200, "tuesday"));
    monitor_->Button3Click();
    EXPECT_EQ(FileContents("tuesday.mp3"), "tuesday");
    EXPECT_FALSE(Exists("monday.mp3"));
    ExpectOnlySummary(3);

    app_.ClearRecord();
    feeds_.AddConnection(NormalResponse(200, FeedOf({}, newest + newer + older)));
    episodes_.AddConnection(NormalResponse(200, "wednesday"));
    monitor_->Button3Click();
    EXPECT_EQ(FileContents("wednesday.mp3"), "wednesday");
    ExpectOnlySummary(3);

    // An undated item beside dated ones turns nothing around, but it is a new episode too.
    app_.ClearRecord();
    const std::string undated =
        "<item><enclosure url=\"" + EpisodeUrl("undated.mp3") + "\"/></item>";
    feeds_.AddConnection(NormalResponse(200, FeedOf({}, newest + undated)));
    episodes_.AddConnection(NormalResponse(200, "undated"));
    monitor_->Button3Click();
    EXPECT_EQ(FileContents("undated.mp3"), "undated");
    ExpectOnlySummary(3);
}

TEST_F(EpisodeDownloadTest, ANameWithASpaceIsRequestedEncodedAndSavedReadably) {
    AddFeedOf({"my episode.mp3#chapter-2"});
    episodes_.AddConnection(NormalResponse(200, "spoken"));
    monitor_->Button3Click();
    ASSERT_EQ(episodes_.Requests().size(), 1u);
    EXPECT_TRUE(episodes_.Requests()[0].raw.starts_with("GET /my%20episode.mp3 HTTP/1.0\r\n"))
        << episodes_.Requests()[0].raw;
    EXPECT_EQ(FileContents("my episode.mp3"), "spoken");
}

TEST_F(EpisodeDownloadTest, ClosingTheWindowDuringADownloadCancelsAllThenSavesTheList) {
    AddFeedOf({"closing.mp3"});
    episodes_.AddConnection(InPieces(NormalResponse(200, Episode(2000)), 100, 20ms));
    AddFeedOf({"after.mp3"});
    bool refused = false;
    view_.onGaugeValue = [&](const std::string& gauge, int) {
        if (gauge == "Gauge2" && !refused) refused = !monitor_->RequestClose();
    };
    monitor_->Button3Click();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(app_.Terminated());
    EXPECT_FALSE(Exists("closing.mp3"));
    EXPECT_FALSE(Exists("closing.mp3.part"));
    EXPECT_TRUE(app_.ShownBoxes().empty());
    EXPECT_EQ(feeds_.Requests().size(), 1u);
    EXPECT_FALSE(monitor_->ScanBusy);

    monitor_->FormClose();
    EXPECT_EQ(monitor_->HttpCli1(), nullptr);
    EXPECT_TRUE(ReadListFile().starts_with("2\r\n"));
}

}  // namespace
}  // namespace app
