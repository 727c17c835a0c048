// The host command dispatcher: a refused call never reaches a command body, a well-formed one reaches
// its body with exactly the declared text arguments.
#include "lib/host_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ornaki {
namespace {

// Checks the dispatcher from both sides: what it answers to bad calls, and what it hands to a
// handler when a call is good. The fixture installs a recording handler for each table entry, so a
// test sends JSON text through call() and then compares both the returned variant and the recorded
// calls. The table tests use a bare HostCommands instead, because they look at the state before a
// handler is set and at the rules for setting one. Error texts are compared in full, so changing a
// message's wording breaks these tests.
struct Recorded
{
    std::string command;
    HostCommands::Arguments arguments;
};

// Every command body records its call and answers its own name.
class HostCommandsDispatch : public ::testing::Test
{
protected:
    HostCommandsDispatch()
    {
        for (const auto& entry : HostCommands::table()) {
            std::string name(entry.name);
            // The name is captured by copy because the local string dies at the end of each
            // iteration, while the handler runs later. Capturing this is enough for the log, since
            // commands and calls belong to the same fixture object.
            commands.setHandler(name, [this, name](const HostCommands::Arguments& arguments) -> HostResult {
                calls.push_back({name, arguments});
                return json::value(name);
            });
        }
    }

    HostResult call(std::string_view command, std::string_view argumentsJson)
    {
        // The parsed JSON is a temporary that lives until the full expression ends, so it outlasts
        // the dispatch. Text that is not a JSON object throws here, before the dispatcher is
        // involved.
        return commands.call(command, json::parse(argumentsJson).as_object());
    }

    HostCommands commands;
    // Calls accumulate within one test; each test gets a fresh fixture and so starts with an empty
    // log.
    std::vector<Recorded> calls;
};

TEST_F(HostCommandsDispatch, RefusesBadCallsBeforeAnyCommandRuns)
{
    struct Case
    {
        const char* name;
        const char* command;
        const char* arguments;
        const char* error;
    };
    // With only kind supplied to open_commercial_document, both html and reference are missing,
    // and the expected error names html alone. An empty object for an unknown command still yields
    // the unknown-command error.
    const Case cases[] = {
        {"unknown command", "delete_everything", "{}", "Commande inconnue : delete_everything"},
        {"empty command name", "", "{}", "Commande inconnue : "},
        {"command names are case-sensitive", "Save_Backup", R"({"contenu":"","horodatage":"","motif":""})",
         "Commande inconnue : Save_Backup"},
        {"misspelt key content_b64", "save_report_pdf", R"({"filename":"r.pdf","content_b64":"JVBERi0="})",
         "Argument manquant : contentB64"},
        {"key with other case", "save_report_csv", R"({"filename":"r.csv","Content":"a;b"})",
         "Argument manquant : content"},
        {"no arguments at all", "open_report_document", "{}", "Argument manquant : html"},
        {"last of three keys missing", "save_backup", R"({"contenu":"{}","horodatage":"2025-03-14"})",
         "Argument manquant : motif"},
        {"first missing key is named", "open_commercial_document", R"({"kind":"facture"})", "Argument manquant : html"},
        {"number instead of text", "save_report_csv", R"({"filename":"r.csv","content":12})",
         "Argument non textuel : content"},
        {"null instead of text", "save_backup", R"({"contenu":null,"horodatage":"h","motif":"m"})",
         "Argument non textuel : contenu"},
        {"boolean instead of text", "open_commercial_document", R"({"html":"<p/>","reference":"F-1","kind":true})",
         "Argument non textuel : kind"},
        {"object instead of text", "open_report_document", R"({"html":{"body":"x"}})", "Argument non textuel : html"},
        {"array instead of text", "save_report_pdf", R"({"filename":["r.pdf"],"contentB64":"JVBERi0="})",
         "Argument non textuel : filename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostResult result = call(c.command, c.arguments);
        ASSERT_TRUE(std::holds_alternative<HostError>(result));
        EXPECT_EQ(std::get<HostError>(result).message, c.error);
    }
    // The log is never cleared in the loop, so this single check covers every case. The streamed
    // message is evaluated only on failure, which means calls.front() is not reached while the log
    // is empty.
    EXPECT_TRUE(calls.empty()) << "a refused call reached the body of " << calls.front().command;
}

TEST_F(HostCommandsDispatch, WellFormedCallReachesItsCommandWithTheTextArguments)
{
    struct Case
    {
        const char* command;
        const char* arguments;
        HostCommands::Arguments expected;
    };
    const Case cases[] = {
        {"save_backup",
         R"({"contenu":"{\"a\":1}","horodatage":"2025-03-14T09-30-00","motif":"auto"})",
         {{"contenu", "{\"a\":1}"}, {"horodatage", "2025-03-14T09-30-00"}, {"motif", "auto"}}},
        {"open_backup_folder", "{}", {}},
        {"save_report_csv",
         R"({"filename":"élevage.csv","content":""})",
         {{"filename", "élevage.csv"}, {"content", ""}}},
        {"save_report_pdf",
         R"({"filename":"r.pdf","contentB64":"JVBERi0="})",
         {{"filename", "r.pdf"}, {"contentB64", "JVBERi0="}}},
        {"open_report_document", R"({"html":"<h1>Été</h1>"})", {{"html", "<h1>Été</h1>"}}},
        // Keys outside the table are ignored and not passed on.
        {"open_commercial_document",
         R"({"html":"<p/>","reference":"F-0001","kind":"facture","extra":5})",
         {{"html", "<p/>"}, {"reference", "F-0001"}, {"kind", "facture"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Without this reset the second case would find two recorded calls and fail the size check
        // below.
        calls.clear();
        HostResult result = call(c.command, c.arguments);
        // Stops the test before std::get, which would throw if the variant held an error.
        ASSERT_TRUE(std::holds_alternative<json::value>(result));
        EXPECT_EQ(std::get<json::value>(result), json::value(c.command));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].command, c.command);
        // In the last case extra holds the number 5, yet the call succeeds: the text check applies
        // to declared keys only.
        EXPECT_EQ(calls[0].arguments, c.expected);
    }
}

TEST(HostCommandsTable, EveryCommandAnswersNotAvailableUntilItsBodyIsSet)
{
    HostCommands commands;
    // Collects the keys of all commands with a text value, so one object satisfies every entry.
    // Each call therefore passes the argument checks and gets as far as the placeholder.
    json::object full;
    for (const auto& entry : HostCommands::table())
        for (auto key : entry.keys)
            full[key] = "x";
    // Keeps the loop below from passing on an empty table; adding or removing a command means
    // updating this number.
    ASSERT_EQ(HostCommands::table().size(), 6u);
    for (const auto& entry : HostCommands::table()) {
        SCOPED_TRACE(std::string(entry.name));
        HostResult result = commands.call(entry.name, full);
        ASSERT_TRUE(std::holds_alternative<HostError>(result));
        EXPECT_EQ(std::get<HostError>(result).message, "Commande non disponible dans cette version");
    }
}

TEST(HostCommandsTable, HandlersCanOnlyBeSetForCommandsOfTheTable)
{
    HostCommands commands;
    EXPECT_FALSE(commands.setHandler("format_disk",
                                     [](const HostCommands::Arguments&) -> HostResult { return json::value("ran"); }));
    // The rejected handler must leave no trace: the name stays unknown instead of answering "ran".
    HostResult unknown = commands.call("format_disk", {});
    ASSERT_TRUE(std::holds_alternative<HostError>(unknown));
    EXPECT_EQ(std::get<HostError>(unknown).message, "Commande inconnue : format_disk");

    // This command declares no keys, so the empty argument object used below is well formed.
    ASSERT_TRUE(commands.setHandler("open_backup_folder", [](const HostCommands::Arguments&) -> HostResult {
        return json::value("/home/u/Documents");
    }));
    EXPECT_EQ(std::get<json::value>(commands.call("open_backup_folder", {})), json::value("/home/u/Documents"));

    // An empty body puts the placeholder back rather than leaving a call that would throw.
    ASSERT_TRUE(commands.setHandler("open_backup_folder", nullptr));
    HostResult placeholder = commands.call("open_backup_folder", {});
    ASSERT_TRUE(std::holds_alternative<HostError>(placeholder));
    EXPECT_EQ(std::get<HostError>(placeholder).message, "Commande non disponible dans cette version");
}

} // namespace
} // namespace ornaki
