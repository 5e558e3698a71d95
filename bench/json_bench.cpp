// What the JSON reader takes to read outside text: the peak memory it needs
// against the text's bytes, and its time on an ordinary reply against the
// JSON library's parse alone.
//
// The memory is measured in a child process of its own: earlier benchmarks
// leave the heap of this one holding freed blocks, which a read would reuse
// and so hide. The child reads the text from a file into one block of
// exactly its size, resets the high-water mark of its resident memory to
// what it holds now (the text) by writing 5 to /proc/self/clear_refs, reads
// the text, and reports the mark's growth with the value still held: all the
// reader built and everything it held on the way.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "MailService.h"
#include "Mailbox.h"
#include "ProcessMemory.h"
#include "platform/foundation/JSONReader.h"

namespace pellam::bench {

namespace {

using nlohmann::json;

// The mail service's cap on a reply.
constexpr std::size_t kReplyCap = 64 * 1024 * 1024;

// A list reply of `messages` messages, each with a body of about
// `bodyBytes` when not 0, as the test service answers it: a row for each
// message (its header fields, a snippet and the body) and every message id.
std::string messageListReply(std::size_t messages, std::size_t bodyBytes) {
    const std::string email = "ada@example.test";
    testservice::MailService mail("mail.example.test", "example.test", 0);
    testservice::Account& account = mail.mailbox().addAccount(email, "password");
    testservice::GeneratorOptions generated;
    generated.messages = messages;
    testservice::generateMessages(mail.mailbox(), account, generated);
    std::string body;
    while (body.size() < bodyBytes)
        body += "Thanks for the notes from Tuesday; the figures look right to me.\n";
    testservice::Folder* inbox = account.folder("Inbox");
    if (bodyBytes)
        for (const testservice::Message* m : inbox->window(0, messages)) inbox->find(m->mid)->body = body;
    testservice::Session session;
    session.email = email;
    const json params = {
        {"fid", "Inbox"}, {"numInfo", messages}, {"numMid", messages}, {"fetchMsgBody", bodyBytes > 0}};
    return mail.handleAction(session, "ListMessages", params).dump();
}

// A list reply of as many messages as come to seven eighths of the cap.
std::string fillingTheCap(std::size_t bodyBytes) {
    const std::size_t sample = 1000, sampleBytes = messageListReply(sample, bodyBytes).size();
    return messageListReply(sample * (kReplyCap - kReplyCap / 8) / sampleBytes, bodyBytes);
}

// The replies measured, each just within the cap: empty objects alone, and
// the largest message lists the service sends, with bodies and without.
std::string reply(long shape) {
    switch (shape) {
        case 0: {
            std::string text = "[{}";
            text.reserve(kReplyCap);
            while (text.size() + 4 < kReplyCap) text += ",{}";
            return text + "]";
        }
        case 1:
            return fillingTheCap(16 * 1024);
        default:
            return fillingTheCap(0);
    }
}

// The reply's text, written to a file once for all children.
const std::string& replyFile(long shape) {
    static BenchDir dir("pellam-json-bench");
    static std::map<long, std::string> files;
    auto it = files.find(shape);
    if (it != files.end()) return it->second;
    const std::string file = dir.file("reply-" + std::to_string(shape) + ".json");
    std::ofstream(file, std::ios::binary) << reply(shape);
    return files[shape] = file;
}

// Child: the path of a reply -> "read_growth_bytes", "refused".
int readChild(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in) return 1;
    const int self = static_cast<int>(getpid());
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long before = peakResidentOf(self);
    const auto read = readJSON(text, kReplyCap);
    const long after = peakResidentOf(self);
    reportFromChild("read_growth_bytes", static_cast<double>(after - before) * 1024);
    reportFromChild("refused", read.ok() ? 0 : 1);
    return 0;
}
PELLAM_CHILD("json-read", readChild);

// The memory a read took, in a child of its own.
void BM_JSONReadPeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        const ChildRun run = runChild("json-read", replyFile(state.range(0)));
        check(run.succeeded, "the JSON read child (its reason is on standard error)");
        state.counters["bytes"] = run.value("read_growth_bytes").value_or(0);
        state.counters["refused"] = run.value("refused").value_or(0);
    }
}
BENCHMARK(BM_JSONReadPeakMemory)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same reply's bytes, under the same name, for the ratio.
void BM_JSONReplyText(benchmark::State& state) {
    for (auto _ : state)
        state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(replyFile(state.range(0))));
}
BENCHMARK(BM_JSONReplyText)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// An ordinary reply: a check mail bringing a page of 100 messages with
// their bodies, about half a megabyte.
const std::string& ordinaryReply() {
    static const std::string text = messageListReply(100, 4 * 1024);
    return text;
}

void BM_JSONReadOrdinaryReply(benchmark::State& state) {
    for (auto _ : state) {
        auto read = readJSON(ordinaryReply(), kReplyCap);
        check(read.ok(), "the ordinary reply reads");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_JSONReadOrdinaryReply)->Unit(benchmark::kMillisecond);

void BM_JSONParseOrdinaryReply(benchmark::State& state) {
    for (auto _ : state) {
        auto value = json::parse(ordinaryReply());
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_JSONParseOrdinaryReply)->Unit(benchmark::kMillisecond);

}  // namespace

PELLAM_RATIO_OF("json_parse_memory_vs_bytes", "BM_JSONReadPeakMemory/0/iterations:1",
                "BM_JSONReplyText/0/iterations:1", "bytes");
PELLAM_RATIO_OF("json_parse_memory_vs_bytes_message_list", "BM_JSONReadPeakMemory/1/iterations:1",
                "BM_JSONReplyText/1/iterations:1", "bytes");
PELLAM_RATIO_OF("json_parse_memory_vs_bytes_message_rows", "BM_JSONReadPeakMemory/2/iterations:1",
                "BM_JSONReplyText/2/iterations:1", "bytes");
PELLAM_RATIO("json_read_vs_parse", "BM_JSONReadOrdinaryReply", "BM_JSONParseOrdinaryReply");

}  // namespace pellam::bench
