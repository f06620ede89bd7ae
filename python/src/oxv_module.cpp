// oxv._oxv: liboxv's archive reader for Python, over the public C++
// interface only. A Reader walks one archive from a path, from bytes in
// memory or from a Python binary file object; the package oxv builds the
// interface its users see on top of it. Every call that decodes or reads
// releases the GIL, so that threads reading different archives run at once;
// a file object's reads take the GIL back for the moment they call Python.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "oxv/oxv.hpp"

namespace py = pybind11;

namespace {

// What a failure is, beyond its error code: the library's text of it, the
// errno behind it, the CRCs of a CRC error, and whether it ends the walk.
struct failure {
    std::string text;
    int system_error = 0;
    py::object stored = py::none();
    py::object computed = py::none();
    bool ends_walk = false;
};

// An archive's text as str: UTF-8 as the name mode gives it, and bytes that
// form no UTF-8 (the raw mode's, a host path's) as lone surrogates, as
// os.fsdecode does.
py::str decoded(std::string_view text) {
    PyObject* str = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (str == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(str);
}

// The exception oxv._errors makes of a failure, raised as the pending Python
// error. cause, when not None, becomes its __cause__ (a file object's own
// exception behind a read failure).
[[noreturn]] void raise_failure(oxv::error code, const failure& facts, py::object cause = py::none()) {
    const py::object from_library = py::module_::import("oxv._errors").attr("from_library");
    const py::object exception =
        from_library(static_cast<int>(code), decoded(facts.text), facts.system_error,
                     facts.stored, facts.computed, facts.ends_walk, cause);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

// The library's errors, each as (number, name, group), for the package's
// exception classes: the numbers run from none to oxv::last_error.
py::list error_catalogue() {
    py::list catalogue;
    for (int value = 0; value <= static_cast<int>(oxv::last_error); ++value) {
        const auto code = static_cast<oxv::error>(value);
        catalogue.append(py::make_tuple(value, oxv::error_name(code), oxv::group_name(oxv::error_group(code))));
    }
    return catalogue;
}

// Lets a long decode on Python's main thread stop for a signal, such as
// Ctrl-C's: every so many bytes of output it takes the GIL and runs Python's
// signal handlers, which run on the main thread only. A handler that raised
// stops the decode (its sink refuses the bytes), and its exception stands
// for raise_if_signalled once the decode returned.
class signal_poll {
public:
    static constexpr std::uint64_t poll_bytes = std::uint64_t(16) << 20;

    explicit signal_poll(unsigned long main_thread) : active_(PyThread_get_thread_ident() == main_thread) {}

    // Whether the calling thread is Python's main thread, where handlers run.
    bool active() const { return active_; }

    // Called without the GIL, with the bytes decoded so far: false when a
    // handler raised.
    bool allows(std::uint64_t decoded) {
        if (!active_ || decoded < next_poll_) return true;
        next_poll_ = decoded + poll_bytes;
        const py::gil_scoped_acquire gil;
        signalled_ = PyErr_CheckSignals() != 0;
        return !signalled_;
    }

    // With the GIL held.
    void raise_if_signalled() const {
        if (signalled_) throw py::error_already_set();
    }

private:
    bool active_;
    bool signalled_ = false;
    std::uint64_t next_poll_ = poll_bytes;
};

// A writable, contiguous buffer of a Python object, released when destroyed.
class writable_buffer {
public:
    explicit writable_buffer(const py::object& object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_WRITABLE | PyBUF_SIMPLE) != 0) throw py::error_already_set();
    }
    ~writable_buffer() { PyBuffer_Release(&view_); }
    writable_buffer(const writable_buffer&) = delete;
    writable_buffer& operator=(const writable_buffer&) = delete;

    void* data() const { return view_.buf; }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// Whether a Python file object can seek.
bool seekable(const py::object& file) {
    return py::hasattr(file, "seekable") && file.attr("seekable")().cast<bool>();
}

// A Python binary file object as the archive's source: readinto fills a
// bytearray of the source's own, whose bytes are copied into the library's
// buffer. The file never sees the library's memory, which a view it kept
// past the call could write into once freed. A seekable file is read from
// start, where it stood when the archive was first opened; another is read
// forward only, as a pipe. The exception a file method raised is kept for
// the failure it causes.
class file_source final : public oxv::byte_source {
public:
    file_source(py::object file, std::int64_t start, py::object& failure)
        : file_(std::move(file)), readinto_(file_.attr("readinto")), failure_(failure), start_(start) {
        seekable_ = ::seekable(file_);
        if (seekable_) {
            size_ = file_.attr("seek")(0, 2).cast<std::int64_t>() - start_;
            file_.attr("seek")(start_);
        }
    }

    std::ptrdiff_t read(void* buffer, std::size_t count) override {
        py::gil_scoped_acquire gil;
        try {
            const auto filled = py::reinterpret_steal<py::object>(
                PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count)));
            if (!filled) throw py::error_already_set();
            const py::object got = readinto_(filled);
            // None: a non-blocking file with nothing to give, which the
            // archive cannot wait for.
            if (got.is_none()) return -1;
            const auto taken = got.cast<std::ptrdiff_t>();
            // A count past what was asked for, or past what the bytearray
            // still holds (the file may have resized it), is a broken file.
            if (taken < 0 || std::size_t(taken) > count || taken > PyByteArray_GET_SIZE(filled.ptr())) {
                failure_ = py::reinterpret_borrow<py::object>(PyExc_ValueError)(
                    "readinto returned " + std::to_string(taken) + " for a buffer of " + std::to_string(count) +
                    " bytes");
                return -1;
            }
            std::memcpy(buffer, PyByteArray_AS_STRING(filled.ptr()), std::size_t(taken));
            return taken;
        } catch (py::error_already_set& raised) {
            failure_ = raised.value();
            return -1;
        }
    }
    bool seekable() const override { return seekable_; }
    bool seek(std::int64_t offset) override {
        py::gil_scoped_acquire gil;
        try {
            file_.attr("seek")(start_ + offset);
            return true;
        } catch (py::error_already_set& raised) {
            failure_ = raised.value();
            return false;
        }
    }
    std::int64_t size() const override { return size_; }

private:
    py::object file_;
    py::object readinto_;
    py::object& failure_;
    bool seekable_ = false;
    std::int64_t start_ = 0;
    std::int64_t size_ = -1;
};

// A directory below which entries are extracted, with every safety rule of
// the library's extraction.
class directory {
public:
    directory(const py::bytes& path, bool create_missing) {
        const std::string host_path = path;
        if (const oxv::error code = directory_.open(host_path); code != oxv::error::none) {
            raise_failure(code, {.text = std::string(oxv::message(code)) + " directory " + host_path});
        }
        directory_.create_missing_directories(create_missing);
    }
    const oxv::extraction_directory& opened() const { return directory_; }

private:
    oxv::extraction_directory directory_;
};

// One archive, walked entry by entry. The walk may be started again from
// the archive's start, unless its source is read forward only.
class reader {
public:
    enum class source_kind { path, memory, file };

    reader(const std::string& kind, py::object source, bool salvage, int names, bool raw_text, int threads,
           std::uint64_t max_size)
        : names_(static_cast<oxv::name_mode>(names)),
          salvage_(salvage),
          raw_text_(raw_text),
          threads_(threads),
          max_size_(max_size),
          main_thread_(py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>()) {
        reopen(kind, std::move(source));
    }

    // Opens another archive with the same options. The library's archive
    // object stays, and with it the decode buffers it keeps across opens:
    // a scan of many small archives would otherwise allocate and page them
    // in anew for each.
    void reopen(const std::string& kind, py::object source) {
        archive_.close();
        kind_ = kind == "path" ? source_kind::path : kind == "memory" ? source_kind::memory : source_kind::file;
        source_ = std::move(source);
        memory_ = kind_ == source_kind::memory ? py::buffer(source_).request() : py::buffer_info();
        file_restartable_ = false;
        file_start_ = kind_ == source_kind::file && seekable(source_) ? source_.attr("tell")().cast<std::int64_t>() : 0;
        restart();
    }

    bool restartable() const { return kind_ != source_kind::file || file_restartable_; }

    // Opens the archive again, at its start, and reads its main header. A
    // file that cannot seek is opened once only: it reads on from where it
    // stands.
    void restart() {
        archive_.close();
        archive_.set_salvage(salvage_);
        archive_.set_raw_text(raw_text_);
        archive_.set_entry_size_limit(max_size_);
        // Entries are read by what the walk found, in any order: the header
        // behind an entry is the one the listing met there, also after a
        // decode that damage ended short of the entry's data.
        archive_.set_walk_by_sizes(true);
        if (const oxv::error code = archive_.set_threads(threads_); code != oxv::error::none) {
            raise_failure(code, {.text = "The thread count must not be negative"});
        }
        failure_ = py::none();
        oxv::error code = oxv::error::none;
        switch (kind_) {
            case source_kind::path: {
                const std::string path = source_.cast<std::string>();
                py::gil_scoped_release release;
                code = archive_.open(path);
                break;
            }
            case source_kind::memory: {
                py::gil_scoped_release release;
                code = archive_.open_memory(memory_.ptr, static_cast<std::size_t>(memory_.size * memory_.itemsize));
                break;
            }
            // With the GIL held: a source the open fails with is destroyed
            // within it, and the file it holds is a Python object.
            case source_kind::file: {
                auto source = std::make_unique<file_source>(source_, file_start_, failure_);
                file_restartable_ = source->seekable();
                code = archive_.open_source(std::move(source));
                break;
            }
        }
        if (code != oxv::error::none) raise_archive_failure(code);
    }

    // The next step of the library's walk: ("entry", fields) for an entry,
    // ("damage", (offset, length, reason, reaches_end)) for a stretch salvage
    // passed over, None at the end marker; the error that ended the walk
    // early is raised.
    py::object step() {
        const oxv::walk_step* step;
        {
            py::gil_scoped_release release;
            step = walk_.next();
        }
        if (step == nullptr) {
            if (walk_.error() != oxv::error::none) raise_archive_failure(walk_.error());
            return py::none();
        }
        if (step->kind == oxv::step_kind::region) {
            const oxv::damage_region& region = *step->region;
            return py::make_tuple("damage", py::make_tuple(region.offset, region.length,
                                                           static_cast<int>(region.reason), region.reaches_end));
        }
        return py::make_tuple("entry", fields(*step->entry));
    }

    // The archive's comment, from its main header.
    py::str comment() const { return decoded(oxv::text_utf8(archive_.archive_header().comment, names_)); }

    // The current entry's bytes, decoded into a bytes object of the size its
    // header declares (grown past it only when the data hold more).
    py::bytes read_all() {
        const std::size_t declared = archive_.entry().original_size;
        auto bytes = py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(declared)));
        if (!bytes) throw py::error_already_set();
        char* const out = PyBytes_AS_STRING(bytes.ptr());
        std::size_t filled = 0;
        std::string beyond;
        oxv::crc_check check;
        oxv::error code;
        signal_poll poll(main_thread_);
        {
            py::gil_scoped_release release;
            code = archive_.extract_into(out, declared, filled, check, [&](const std::uint8_t* piece, std::size_t count) {
                beyond.append(reinterpret_cast<const char*>(piece), count);
                return poll.allows(filled + beyond.size());
            });
        }
        poll.raise_if_signalled();
        if (code != oxv::error::none) raise_archive_failure(code, check);
        if (!beyond.empty()) return py::bytes(std::string(out, filled) + beyond);
        if (filled == declared) return py::reinterpret_steal<py::bytes>(bytes.release());
        PyObject* shrunk = bytes.release().ptr();
        if (_PyBytes_Resize(&shrunk, static_cast<Py_ssize_t>(filled)) != 0) throw py::error_already_set();
        return py::reinterpret_steal<py::bytes>(shrunk);
    }

    // Fills the buffer with the current entry's next bytes through the pull
    // reader: how many, 0 at the end once the CRC matched. A failed verdict
    // raises.
    std::size_t readinto(const py::object& buffer) {
        const writable_buffer target(buffer);
        if (target.size() == 0) return 0;
        std::size_t got = 0;
        oxv::error code;
        {
            py::gil_scoped_release release;
            code = archive_.read(target.data(), target.size(), got);
        }
        if (code == oxv::error::crc_mismatch) {
            const oxv::crc_check check = archive_.read_check();
            raise_failure(code, {.text = archive_.error_string(), .stored = py::int_(check.stored),
                                 .computed = py::int_(check.computed)});
        }
        if (code != oxv::error::none) raise_archive_failure(code);
        return got;
    }

    // The current entry's verdict. On Python's main thread an entry large
    // enough to take seconds is tested a part at a time, so that Ctrl-C
    // stops it: the signal handlers run between parts. Its data are then
    // decoded on this thread alone, not by the threads that decode ahead,
    // which a single large entry gains little from.
    py::object test() {
        oxv::crc_check check;
        oxv::error code;
        signal_poll poll(main_thread_);
        if (poll.active() && archive_.entry().original_size >= signal_poll::poll_bytes) {
            code = test_in_parts(check, poll);
        } else {
            py::gil_scoped_release release;
            code = archive_.test(check);
        }
        return verdict(code, check);
    }

    // Tests the current entry in parts of signal_poll::poll_bytes, letting
    // the poll run the signal handlers after each; the exception of one that
    // raised propagates.
    oxv::error test_in_parts(oxv::crc_check& check, signal_poll& poll) {
        oxv::error code;
        {
            py::gil_scoped_release release;
            std::uint64_t decoded = 0;
            std::size_t tested = 0;
            do {
                code = archive_.test_part(signal_poll::poll_bytes, tested);
                decoded += tested;
            } while (tested > 0 && poll.allows(decoded));
        }
        poll.raise_if_signalled();
        check = archive_.read_check();
        return code;
    }

    // Extracts the current entry under its stored path, named in the
    // archive's name mode, replacing a file or link of that name when asked
    // to: its verdict and the host path below the directory.
    py::tuple extract(const directory& into, bool replace) {
        const std::string name =
            oxv::extraction_directory::output_name(archive_.entry(), oxv::name_form::stored_path, names_);
        oxv::crc_check check;
        oxv::error code;
        {
            py::gil_scoped_release release;
            archive_.set_replacement(replace ? oxv::replacement::always : oxv::replacement::never);
            code = archive_.extract_file(into.opened(), name, check);
        }
        py::object outcome = verdict(code, check);
        if (archive_.kept_existing()) outcome.attr("existing_kept") = true;
        return py::make_tuple(outcome, py::bytes(name));
    }

private:
    // What the last call told of its failure; the CRCs when the entry's data
    // were read whole.
    failure facts(oxv::error code, const oxv::crc_check& check) const {
        const bool read_whole = code == oxv::error::crc_mismatch;
        return {.text = archive_.error_string(),
                .system_error = archive_.system_error(),
                .stored = read_whole ? py::object(py::int_(check.stored)) : py::none(),
                .computed = read_whole ? py::object(py::int_(check.computed)) : py::none(),
                .ends_walk = archive_.ends_walk(code)};
    }

    // Raises the failure of the last call, with the file object's own
    // exception as its cause.
    [[noreturn]] void raise_archive_failure(oxv::error code, const oxv::crc_check& check = {}) {
        py::object cause = std::exchange(failure_, py::none());
        raise_failure(code, facts(code, check), cause);
    }

    // What a call on one entry gave: None, or the exception of its failure,
    // not raised.
    py::object verdict(oxv::error code, const oxv::crc_check& check) {
        if (code == oxv::error::none) return py::none();
        try {
            raise_archive_failure(code, check);
        } catch (py::error_already_set& raised) {
            return raised.value();
        }
    }

    // (raw_name, path, name, size, compressed_size, method, crc, (year,
    // month, day, hour, minute, second) or None when the stamp names no real
    // time, file_type, host_os, attributes, comment, offset, flags), the
    // texts in the archive's name mode and the path with '/' separators.
    py::tuple fields(const oxv::entry_header& header) const {
        const std::tm stamp = oxv::stamp_to_tm(header.stamp);
        const py::object date = oxv::stamp_names_real_time(header.stamp)
                                    ? py::object(py::make_tuple(stamp.tm_year + 1900, stamp.tm_mon + 1, stamp.tm_mday,
                                                                stamp.tm_hour, stamp.tm_min, stamp.tm_sec))
                                    : py::object(py::none());
        return py::make_tuple(
            py::bytes(header.stored_name),
            decoded(oxv::with_slashes(oxv::name_utf8(header, oxv::name_form::stored_path, names_))),
            decoded(oxv::name_utf8(header, oxv::name_form::bare, names_)), header.original_size,
            header.compressed_size, header.method, header.file_crc, date, header.file_type, header.host_os,
            header.access_mode, decoded(oxv::text_utf8(header.comment, names_)), archive_.entry_offset(),
            header.flags);
    }

    source_kind kind_ = source_kind::path;
    py::object source_;
    py::buffer_info memory_;
    oxv::name_mode names_;
    bool salvage_;
    bool raw_text_;
    int threads_;
    std::uint64_t max_size_;  // entries larger fail with EntryTooLarge; 0: no limit
    unsigned long main_thread_;  // the thread ident of Python's main thread
    bool file_restartable_ = false;
    std::int64_t file_start_ = 0;  // where a seekable file stood when first opened
    py::object failure_ = py::none();  // what the file object last raised
    oxv::archive archive_;              // closed before the file it reads goes
    oxv::step_walk walk_{archive_};     // over each archive opened, from its start
};

}  // namespace

PYBIND11_MODULE(_oxv, module) {
    module.doc() = "liboxv's archive reader; the package oxv is its interface.";
    module.def("version", [] { return std::string(oxv::version()); }, "The version of liboxv the module runs with.");
    module.def("error_name", [](int code) { return std::string(oxv::error_name(static_cast<oxv::error>(code))); },
               "The library's name of an error number.");
    module.def("outcome_name", [](int code) { return std::string(oxv::outcome_name(static_cast<oxv::error>(code))); },
               "The word for what an entry came to, for an error number (0: ok).");
    module.def("error_catalogue", &error_catalogue,
               "(number, name, group) of every error of the library, from 0 (none) up.");
    module.def(
        "is_archive_file_name", [](const py::bytes& name) { return oxv::is_archive_file_name(std::string(name)); },
        "Whether a file of a collection is an archive by its name.");

    module.def(
        "name_mode_named",
        [](std::string_view word) -> py::object {
            const std::optional<oxv::name_mode> mode = oxv::name_mode_named(word);
            return mode ? py::object(py::int_(static_cast<int>(*mode))) : py::object(py::none());
        },
        "The number of the names mode a word names, or None.");
    module.def(
        "name_mode_words",
        [] {
            py::list words;
            for (const std::string_view word : oxv::name_mode_words) words.append(py::str(word.data(), word.size()));
            return words;
        },
        "The words of the names modes, in the order of their numbers.");

    py::class_<directory>(module, "Directory", "A directory below which entries are extracted.")
        .def(py::init<const py::bytes&, bool>(), py::arg("path"), py::arg("create_missing"));

    py::class_<reader>(module, "Reader", "One archive, walked entry by entry.")
        .def(py::init<const std::string&, py::object, bool, int, bool, int, std::uint64_t>(), py::arg("kind"),
             py::arg("source"), py::arg("salvage"), py::arg("names"), py::arg("raw_text"), py::arg("threads"),
             py::arg("max_size"))
        .def_property_readonly("restartable", &reader::restartable)
        .def("restart", &reader::restart)
        .def("reopen", &reader::reopen)
        .def("step", &reader::step)
        .def("comment", &reader::comment)
        .def("read_all", &reader::read_all)
        .def("readinto", &reader::readinto)
        .def("test", &reader::test)
        .def("extract", &reader::extract);
}
