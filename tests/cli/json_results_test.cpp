// --json under T, E and X: one document of every entry's outcome, read back
// with python3's own JSON parser, hostile names included.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_fixtures.hpp"

namespace {

namespace fs = std::filesystem;

// Prints what the document holds, one line per entry and the totals, every
// string as JSON with ASCII escapes; "invalid" when it does not parse.
constexpr const char* summary_script = R"(import json, sys
try:
    documents = json.load(sys.stdin)
except ValueError as problem:
    print("invalid:", problem)
    sys.exit(0)
for document in documents.get("archives", [documents]):
    print("command", document.get("command"), "error", json.dumps(document["error"]))
    for entry in document["entries"]:
        extras = sorted((key, value) for key, value in entry.items() if key not in ("path", "output", "outcome"))
        print(json.dumps(entry["path"]), json.dumps(entry["output"]), entry["outcome"],
              " ".join(key + "=" + json.dumps(value) for key, value in extras))
    print("totals", json.dumps(document["totals"], sort_keys=True))
)";

// The document read back by python3, or "invalid: ..." when it is no JSON.
std::string read_back(const scratch_directory& scratch, const std::string& document) {
    write_file(scratch.path + "/summary.py", bytes_of(summary_script));
    write_file(scratch.path + "/document.json", bytes_of(document));
    return run_shell(scratch.path, "python3 summary.py < document.json").output;
}

archive_spec every_outcome() {
    entry_spec wrong = stored_entry("WRONG.BIN", "bytes");
    wrong.file_crc = 7;
    entry_spec unsupported = stored_entry("NEW.BIN", "x");
    unsupported.method = 7;
    entry_spec locked = stored_entry("LOCKED", "x");
    locked.flags = 0x01;
    return archive_of({stored_entry("OK.TXT", "fine"), wrong, stored_entry("EXISTS", "x"), stored_entry("..\\UP", "x"),
                       stored_entry("NODIR\\F", "x"), unsupported, locked,
                       stored_entry("\"Q\x01<\x7f\xe9>", "hostile")});
}

// The hostile name is read and its file named as --names says: by default
// its byte 0xE9 as code page 437 (U+0398); as stored, that byte is no UTF-8
// and the document shows it as U+FFFD.
TEST(json_results, every_outcome_under_x) {
    const struct {
        const char* names;
        const char* output;
        const char* file;
    } modes[] = {
        {"--names=auto", "\\u0398", "\"Q\x01<\x7f\xce\x98>"},
        {"--names=raw", "\\ufffd", "\"Q\x01<\x7f\xe9>"},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.names);
        scratch_directory scratch;
        fs::create_directory(scratch.path + "/work");
        write_file(scratch.path + "/arc.oxv", build_archive(every_outcome()));
        write_file(scratch.path + "/work/EXISTS", bytes_of("old"));
        const cli_result result = run_oxvex(scratch.path + "/work", {"--json", mode.names, "x", "../arc"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, "");
        char computed[16];
        std::snprintf(computed, sizeof computed, "\"%08X\"", unsigned(crc32_of(bytes_of("bytes"))));
        EXPECT_EQ(read_back(scratch, result.output),
                  "command x error null\n"
                  "\"OK.TXT\" \"OK.TXT\" ok \n"
                  "\"WRONG.BIN\" \"WRONG.BIN\" crc_error computed_crc=" +
                      std::string(computed) +
                      " stored_crc=\"00000007\"\n"
                      "\"EXISTS\" \"EXISTS\" exists_skipped \n"
                      "\"../UP\" \"../UP\" unsafe_path \n"
                      "\"NODIR/F\" \"NODIR/F\" cannot_open cause=\"No such file or directory\"\n"
                      "\"NEW.BIN\" \"NEW.BIN\" unsupported what=\"method 7\"\n"
                      "\"LOCKED\" \"LOCKED\" encrypted \n"
                      "\"\\\"Q\\u0001<\\u007f" +
                      mode.output + ">\" \"\\\"Q\\u0001<\\u007f" + mode.output +
                      ">\" ok \n"
                      "totals {\"errors\": 5, \"files\": 3}\n");
        EXPECT_EQ(read_file(scratch.path + "/work/OK.TXT"), bytes_of("fine"));
        EXPECT_EQ(read_file(scratch.path + "/work/" + mode.file), bytes_of("hostile"));
    }
}

// No spinner and nothing but the document on standard output, under T and
// E, for one archive or several; damage sets "error".
TEST(json_results, test_and_several_archives) {
    scratch_directory scratch;
    const auto bytes = build_archive(archive_of({stored_entry("A.TXT", "abc"), stored_entry("B\\C.TXT", "c")}));
    write_file(scratch.path + "/arc.oxv", bytes);
    write_file(scratch.path + "/cut.oxv", {bytes.begin(), bytes.end() - 6});
    const cli_result tested = run_oxvex(scratch.path, {"--json", "t", "arc"});
    EXPECT_EQ(tested.status, 0);
    EXPECT_EQ(read_back(scratch, tested.output),
              "command t error null\n\"A.TXT\" null ok \n\"B/C.TXT\" null ok \ntotals {\"errors\": 0, \"files\": 2}\n");
    const cli_result several = run_oxvex(scratch.path, {"--json", "e", "arc", "cut"});
    EXPECT_EQ(several.status, 1);
    EXPECT_EQ(read_back(scratch, several.output),
              "command e error null\n\"A.TXT\" \"A.TXT\" ok \n\"B/C.TXT\" \"C.TXT\" ok \n"
              "totals {\"errors\": 0, \"files\": 2}\n"
              "command e error \"Can't read file or unexpected end of file\"\n"
              "\"A.TXT\" \"A.TXT\" exists_skipped \n"
              "totals {\"errors\": 0, \"files\": 0}\n");
    EXPECT_EQ(several.errors,
              "oxvex: cut.oxv: Can't read file or unexpected end of file\n"
              "oxvex: cut.oxv: the archive is damaged; --salvage may recover more of it\n"
              "oxvex: 1 of 2 archives failed: cut.oxv\n");
}

}  // namespace
