// Transfers that break and are resumed: for each fault the mirror's log
// shows which bytes it sent, so the test sees what was sent again; after
// each the store, the cache and `list` are sound. Runs stopped by a signal
// in mid-transfer leave only their resumable partial file, and the next run
// asks for the rest alone. An archive that unpacks past its limits stops
// there and leaves no tree.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "tests/faults/background.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr const char* kVersion = "go1.22.3";

off_t Size(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string Span(long long first, long long end) { return std::to_string(first) + "-" + std::to_string(end); }

// A world with the big release published, and what its mirror sent.
class Transfers {
 public:
  Transfers() { world.Publish(BigRelease(world.scratch(), kVersion)); }

  long long Size() const { return static_cast<long long>(world.Published(kVersion).bytes.size()); }
  std::string Partial() const { return world.CachedArchive(kVersion) + ".partial"; }

  // The spans of the archive sent since the mark, "first-end".
  std::vector<std::string> SentSince(size_t mark) const {
    std::vector<std::string> spans;
    const auto served = world.mirror().ServedRequests();
    for (size_t i = mark; i < served.size(); ++i)
      if (served[i].path == "/go/" + world.Published(kVersion).filename)
        spans.push_back(Span(served[i].first, served[i].first + served[i].bytes));
    return spans;
  }
  size_t Mark() const { return world.mirror().ServedRequests().size(); }
  // What was sent since `mark`, taken before a run that was then stopped,
  // leaving out that run's own answer, which began at 0. The mirror logs an
  // answer only once it stops sending, which for a stopped run may come
  // after the next run began; a mark taken between the two races it.
  std::vector<std::string> SentAfterStopped(size_t mark) const {
    std::vector<std::string> spans = SentSince(mark);
    const auto stopped =
        std::find_if(spans.begin(), spans.end(), [](const std::string& span) { return span.rfind("0-", 0) == 0; });
    if (stopped != spans.end()) spans.erase(stopped);
    return spans;
  }
  std::vector<long long> Starts(size_t mark) const {
    std::vector<long long> starts;
    for (const std::string& span : SentSince(mark)) starts.push_back(std::stoll(span));
    return starts;
  }

  // What a run that broke off after `bytes` leaves: those bytes, and the
  // URL (with the run's `query`) and the ETag that the mirror gave them.
  void LeavePartial(long long bytes) {
    const Archive& archive = world.Published(kVersion);
    WriteFile(Partial(), archive.bytes.substr(0, static_cast<size_t>(bytes)));
    WriteFile(Partial() + ".info", "url=" + world.mirror().url("/go/" + archive.filename + query) + "\netag=\"" +
                                       archive.sha256.substr(0, 16) + "\"\nlast-modified=\n");
  }

  // Sound whatever happened; installed when `installed`, and then no
  // partial download is left.
  void ExpectSound(bool installed) const {
    EXPECT_EQ(Joined(world.Violations()), "");
    EXPECT_EQ(world.ReadState().records.count(kVersion), installed ? 1u : 0u);
    EXPECT_EQ(world.Kelp({"list"}).out, installed ? std::string(kVersion) + "\n" : "");
    if (installed) {
      EXPECT_FALSE(Exists(Partial()));
    }
    EXPECT_EQ(Joined(world.Temporaries()), "");
  }

  World world;
  std::string query;  // of the run under test
};

TEST(TransferFaultTest, EachFaultSendsAgainOnlyWhatIsMissing) {
  struct Case {
    std::string name;
    // What the run meets before it starts; may be empty.
    std::function<void(Transfers&)> before;
    std::string query;
    std::map<std::string, std::string> env;
    int exit_code;
    // Where each answer the mirror sends starts, given the partial
    // download's size at the start; the last one runs to the end.
    std::function<std::vector<long long>(long long partial)> starts;
  } cases[] = {
      {"a body cut short",
       nullptr,
       "?cut=1000000",
       {},
       0,
       [](long long) {
         return std::vector<long long>{0, 1000000};
       }},
      {"a stall",
       nullptr,
       "?stall=30",
       {{"KELP_STALL_SECONDS", "1"}},
       0,
       [](long long) {
         return std::vector<long long>{0, -1};
       }},
      {"a 503 twice", nullptr, "?status=503&times=2", {}, 0, [](long long) { return std::vector<long long>{0}; }},
      {"a 503 every time", nullptr, "?status=503", {}, 1, [](long long) { return std::vector<long long>{}; }},
      {"a 404 is not retried", nullptr, "?status=404", {}, 1, [](long long) { return std::vector<long long>{}; }},
      {"the rest of a broken-off run",
       [](Transfers& t) { t.LeavePartial(700000); },
       "",
       {},
       0,
       [](long long p) { return std::vector<long long>{p}; }},
      {"200 instead of 206",
       [](Transfers& t) { t.LeavePartial(700000); },
       "?norange=1",
       {},
       0,
       [](long long) { return std::vector<long long>{0}; }},
      {"a changed validator",
       [](Transfers& t) {
         t.LeavePartial(700000);
         TempDir other;
         t.world.Publish(MakeArchive(other, kVersion, {600, 12000, 1500000}, 7));
       },
       "",
       {},
       0,
       [](long long) { return std::vector<long long>{0}; }},
      {"a changed validator that a server ignores",
       [](Transfers& t) {
         t.LeavePartial(700000);
         TempDir other;
         t.world.Publish(MakeArchive(other, kVersion, {600, 12000, 1500000}, 7));
       },
       "?ifrange=ignore",
       {},
       0,
       [](long long p) {
         return std::vector<long long>{p, 0};
       }},
      {"a wrong Content-Range",
       [](Transfers& t) { t.LeavePartial(700000); },
       "?badrange=1",
       {},
       0,
       [](long long p) {
         return std::vector<long long>{p, 0};
       }},
      {"the digest failing after a resume",
       [](Transfers& t) {
         t.LeavePartial(700000);
         std::string bytes = ReadBytes(t.Partial());
         bytes[1000] = static_cast<char>(bytes[1000] ^ 1);
         WriteFile(t.Partial(), bytes);
       },
       "",
       {},
       0,
       [](long long p) {
         return std::vector<long long>{p, 0};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transfers t;
    t.query = c.query;
    if (c.before) c.before(t);
    if (::testing::Test::HasFatalFailure()) return;
    const long long partial = std::max<long long>(Size(t.Partial()), 0);
    const size_t mark = t.Mark();
    auto env = t.world.Env(c.query);
    for (const auto& [name, value] : c.env) env[name] = value;
    const ProcessResult result = RunKelp({"install", kVersion}, env);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
    std::vector<long long> want = c.starts(partial);
    for (long long& start : want)
      if (start < 0) start = t.Size() / 2;
    EXPECT_EQ(t.Starts(mark), want) << ::testing::PrintToString(t.SentSince(mark));
    if (!want.empty()) {
      EXPECT_EQ(t.SentSince(mark).back(), Span(want.back(), t.Size()));
    }
    EXPECT_EQ(Joined(StrayOutput(result.out)), "") << result.out;
    t.ExpectSound(c.exit_code == 0);
  }
}

// A reset loses what was in flight, so what is sent again starts somewhere
// before the point where the server broke off.
TEST(TransferFaultTest, AResetSendsAgainFromWhatArrived) {
  Transfers t;
  const long long n = t.Size();
  const ProcessResult result = t.world.Kelp({"install", kVersion}, "?reset=1&times=1");
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  const std::vector<std::string> sent = t.SentSince(0);
  ASSERT_EQ(sent.size(), 2u) << ::testing::PrintToString(sent);
  EXPECT_EQ(sent[0], Span(0, n / 2));
  const long long again = std::stoll(sent[1]);
  EXPECT_GT(again, 0);
  EXPECT_LE(again, n / 2);
  EXPECT_EQ(sent[1], Span(again, n));
  t.ExpectSound(true);
}

// Each retry says so in a tip; the failure after the last one is the run's
// one error line.
TEST(TransferFaultTest, RetriesAreTippedAndTheLastFailureReported) {
  Transfers t;
  const ProcessResult result = t.world.Kelp({"install", kVersion}, "?status=503");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "error: download failed: 503 Service Unavailable: " +
                            t.world.mirror().url("/go/" + ArchiveName(kVersion)) + "?status=503\n");
  for (int retry = 1; retry <= 3; ++retry) {
    const std::string tip = "Retry " + std::to_string(retry) + " of 3 in ";
    EXPECT_NE(result.out.find(tip), std::string::npos) << result.out;
  }
  EXPECT_EQ(result.out.find("Retry 4"), std::string::npos) << result.out;
}

// The digest failing once more after fetching again from zero is the end.
TEST(TransferFaultTest, ADigestThatFailsFromZeroToo) {
  Transfers t;
  t.LeavePartial(700000);
  // The same bytes, and so the same ETag, under a digest they do not have.
  Archive wrong = t.world.Published(kVersion);
  wrong.sha256 = std::string(64, 'a');
  t.world.Publish(wrong);
  const ProcessResult result = t.world.Kelp({"install", kVersion});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err.rfind("error: sha256 hash check failed for " + wrong.filename, 0), 0u) << result.err;
  const long long n = t.Size();
  EXPECT_EQ(t.SentSince(0), (std::vector<std::string>{Span(700000, n), Span(0, n)}));
  EXPECT_FALSE(Exists(t.Partial())) << "bytes that failed their digest are not kept";
  EXPECT_FALSE(Exists(t.world.CachedArchive(kVersion)));
  EXPECT_EQ(t.world.ReadState().records.count(kVersion), 0u);
  EXPECT_EQ(Joined(t.world.Temporaries()), "");
}

// Stopped in mid-transfer at chosen points, by SIGKILL or by one of the
// signals a run answers by cleaning up; the next run sends only the rest.
TEST(TransferFaultTest, AStoppedRunIsResumedWithOnlyTheRest) {
  struct Case {
    int signal;
    double at;  // the share of the archive written when the signal comes
    int exit_code;
  } cases[] = {{SIGKILL, 0.2, -1}, {SIGINT, 0.4, 130}, {SIGTERM, 0.6, 143}, {SIGHUP, 0.85, 129}};
  // Paced so that the transfer takes a few seconds and the moment is met;
  // the resumed run asks the same URL.
  const std::string kPaced = "?rate=3000000";
  Transfers t;
  for (const Case& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.signal) + " at " + std::to_string(c.at));
    const long long n = t.Size();
    const auto before = t.world.Temporaries();
    const size_t mark = t.Mark();
    Background run({"install", kVersion}, t.world.Env(kPaced), t.world.scratch() / "run");
    const std::string partial = t.Partial();
    const bool met = run.AwaitMoment([&] { return Size(partial) >= static_cast<off_t>(n * c.at); });
    ASSERT_TRUE(met) << "the run ended before the moment";
    EXPECT_EQ(run.Stop(c.signal), c.exit_code);
    const long long kept = Size(partial);
    EXPECT_GE(kept, static_cast<long long>(n * c.at));
    EXPECT_LT(kept, n);
    if (c.signal != SIGKILL) {
      EXPECT_EQ(Joined(t.world.Temporaries()), Joined(before))
          << "a run that cleans up leaves only the partial download";
      const std::string out = ReadBytes(t.world.scratch() / "run.out");
      EXPECT_EQ(Joined(StrayOutput(out)), "") << out;
      // Where nobody watches, the bar's one line is its summary of a
      // transfer that ended; a stopped one has none.
      EXPECT_EQ(out.find("Downloading "), std::string::npos) << out;
    }
    EXPECT_EQ(Joined(t.world.Violations()), "");
    const ProcessResult resumed = t.world.Kelp({"-s", "install", kVersion}, kPaced);
    EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_EQ(t.SentAfterStopped(mark), std::vector<std::string>{Span(kept, n)});
    EXPECT_EQ(Joined(t.world.Violations()), "");
    EXPECT_FALSE(Exists(partial));
    ASSERT_EQ(t.world.Kelp({"-s", "uninstall", kVersion}).exit_code, 0);
  }
}

// What a stopped run keeps about its download names the mirror without its
// password and is readable by the user alone; the next run still resumes.
TEST(TransferFaultTest, ThePartialDownloadsRecordKeepsNoPassword) {
  Transfers t;
  auto env = t.world.Env();
  env["KELP_MIRROR"] = t.world.mirror().url_with_password("/go/?rate=3000000", "kelp", "hunter2");
  const size_t mark = t.Mark();
  Background run({"install", kVersion}, env, t.world.scratch() / "run");
  const std::string info = t.Partial() + ".info";
  ASSERT_TRUE(run.AwaitMoment([&] { return Exists(info) && Size(t.Partial()) >= t.Size() / 4; }));
  EXPECT_EQ(run.Stop(SIGTERM), 143);
  struct stat st {};
  ASSERT_EQ(::stat(info.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadBytes(info);
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find("kelp:xxxxx@"), std::string::npos) << text;
  const long long kept = Size(t.Partial());
  const ProcessResult resumed = RunKelp({"-s", "install", kVersion}, env);
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_EQ(t.SentAfterStopped(mark), std::vector<std::string>{Span(kept, t.Size())});
}

// A hostile mirror's archive that unpacks to far more than 64 times its
// size, with a matching digest: the extraction stops at the limit while the
// bytes still arrive, and no tree is left, under a final name or hidden.
TEST(TransferFaultTest, ABombStopsAtTheLimitAndLeavesNoTree) {
  World world;
  Archive bomb;
  bomb.version = kVersion;
  bomb.filename = ArchiveName(kVersion);
  const std::string dir = world.scratch() / "bomb";
  const ProcessResult made = RunBash("set -e; mkdir -p '" + dir + "/go'; head -c 200000000 /dev/zero > '" + dir +
                                         "/go/zeros'; tar -C '" + dir + "' -czf '" + dir + ".tar.gz' go; rm -r '" +
                                         dir + "'; sha256sum '" + dir + ".tar.gz' | cut -c1-64",
                                     CleanEnv(world.scratch().path()));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  bomb.bytes = ReadBytes(dir + ".tar.gz");
  bomb.sha256 = made.out.substr(0, 64);
  world.Publish(bomb);
  const std::string store_before = ReadFile(world.StoreFile());
  const ProcessResult result = world.Kelp({"install", kVersion});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("handling file: go/zeros: the archive unpacks to more than"), std::string::npos)
      << result.err;
  EXPECT_FALSE(Exists(world.VersionDir(kVersion)));
  EXPECT_EQ(Joined(world.Temporaries()), "") << "no staging tree is left";
  EXPECT_EQ(ReadFile(world.StoreFile()), store_before);
}

}  // namespace
}  // namespace kelp::testing
