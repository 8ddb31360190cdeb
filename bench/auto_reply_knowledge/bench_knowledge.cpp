// bench_auto_reply_knowledge <folder> <files> <KiB per file> [messages]
// Makes a database in <folder> with one agent that owns <files> knowledge files of that size (imported into
// managed storage as the agent folder import does), then loads the agent's knowledge for a typical message as the
// AI branch does for every message, and prints the time per message, the part of it spent normalising, and the
// peak memory. The managed folder is <folder>/auto-reply/agent-1, for the floor the run script measures.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "autoreply/agent_knowledge.h"
#include "autoreply/agents.h"
#include "autoreply/match_text.h"
#include "autoreply/resources.h"
#include "core/text.h"
#include "storage/database.h"

namespace {

namespace fs = std::filesystem;
using namespace quill;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kVocabulary = {
    "account",  "billing", "invoice", "refund",  "shipping", "delivery", "order",   "warranty", "return",
    "payment",  "plan",    "yearly",  "monthly", "support",  "product",  "setup",   "install",  "device",
    "password", "reset",   "login",   "price",   "discount", "customer", "service", "team",     "contact",
    "the",      "and",     "for",     "with",    "your",     "our",      "please",  "note",     "café",
    "größe",    "订单",    "退款",    "Jalan",   "Kuala",    "Lumpur",   "2026",    "A-113",    "v4.2",
};

// Knowledge as a help centre writes it: words of the vocabulary in sentences and paragraphs.
std::string knowledge_text(std::size_t bytes, std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> pick(0, kVocabulary.size() - 1);
    std::string text;
    text.reserve(bytes + 32);
    int words = 0;
    while (text.size() < bytes) {
        text += kVocabulary[pick(random)];
        text += ++words % 80 == 0 ? ".\n\n" : (words % 12 == 0 ? ". " : " ");
    }
    return std::string(text::utf8_prefix(text, bytes));
}

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_auto_reply_knowledge <folder> <files> <KiB per file> [messages]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const int files = std::atoi(argv[2]);
    const std::size_t bytes = static_cast<std::size_t>(std::atoi(argv[3])) * 1024;
    const int messages = argc > 4 ? std::atoi(argv[4]) : 5;

    const fs::path database = storage::init_database(folder / "data");
    storage::open_database(database).exec(
        "INSERT INTO auto_reply_agents (id, name, prompt) VALUES (1, 'Help centre', 'Answer from the articles.')");
    std::mt19937 random(7);
    const fs::path source = folder / "articles";
    fs::create_directories(source);
    for (int i = 0; i < files; ++i) {
        const fs::path file = source / ("article-" + std::to_string(i) + ".md");
        std::ofstream(file, std::ios::binary) << knowledge_text(bytes, random);
        autoreply::import_auto_reply_resource_file(database, "agent", 1, file.string(), "knowledge");
        fs::remove(file);
    }
    const records::AutoReplyAgent agent = autoreply::read_auto_reply_agent(database, 1);
    const std::string message = autoreply::normalize_match_text(
        "Refund for my yearly plan? Hello support team, I paid the invoice for order A-113 last week but the "
        "delivery never arrived. Could you please check the shipping and the warranty, and tell me how the refund "
        "works for the yearly plan? Thanks, Ann from Kuala Lumpur");
    std::printf("agent with %d knowledge files of %zu KiB; load: ", files, bytes / 1024);
    std::fflush(stdout);
    if (std::system("cut -d' ' -f1-3 /proc/loadavg") != 0) std::printf("unknown\n");

    double best = 1e9;
    std::size_t quoted = 0;
    for (int i = 0; i < messages; ++i) {
        const auto start = Clock::now();
        const autoreply::AgentKnowledge knowledge = autoreply::load_agent_knowledge(database, agent, message);
        best = std::min(best, seconds_since(start));
        quoted = knowledge.knowledge_text.size();
    }
    std::printf("load_agent_knowledge: %.3f s per message (best of %d), %zu bytes quoted, peak %.0f MiB\n", best,
                messages, quoted, peak_mib());

    // Where the time goes: normalising the files alone, read from memory.
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder / "data" / "auto-reply" / "agent-1")) {
        std::ifstream in(entry.path(), std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto start = Clock::now();
    std::size_t normalised = 0;
    for (const std::string& content : contents)
        normalised += autoreply::normalize_match_text(content).size();
    std::printf("normalize_match_text alone over the same files: %.3f s (%zu bytes out)\n", seconds_since(start),
                normalised);
    return 0;
}
