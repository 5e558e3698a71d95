// Reading a pasted list of recipients: an address book's or a mailing
// list's whole membership pasted at once takes time in proportion to its
// length. The list of 20,000 against one of 2,000 of the same shapes: a
// ratio near 10 is linear; reading the rest of the list again after each
// address makes it near 100.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchSupport.h"
#include "MessageCompose/Token/ZPRecipientText.h"

namespace pellam {
namespace {

// A column of an address book or a spreadsheet, one recipient a line, as
// the one-line field gets it: its line ends turned into blanks. Nothing
// splits it into pieces; the addresses follow one another in one.
std::string pastedList(std::size_t count) {
    static const char* const kShapes[] = {
        "Ann Lee <ann@x.example> ", "bob@x.example (Bob) ",    "\u201CLee, C\u201D <c@x.example> ",
        "<dee@x.example> ",         "Gil Lee\tgil@x.example ",
    };
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += kShapes[i % std::size(kShapes)];
    return text;
}

void BM_RecipientsInPastedList(benchmark::State& state) {
    const std::string text = pastedList(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(recipientsInText(text));
}
BENCHMARK(BM_RecipientsInPastedList)->Arg(20000)->Arg(2000)->UseRealTime();

PELLAM_RATIO("recipients_paste_20k_vs_2k", "BM_RecipientsInPastedList/20000/real_time",
             "BM_RecipientsInPastedList/2000/real_time");

}  // namespace
}  // namespace pellam
