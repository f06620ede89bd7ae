// A caller's large output buffer made ready for the decoder that fills it.
// Fresh memory costs a page fault and the kernel's zeroing for every page at
// its first write, which for 100 MB weighs as much as a third of decoding it:
// the buffer asks for huge pages, and where a second thread may run, that
// thread faults the pages in ahead of the decoder, so that their zeroing runs
// beside the decoding rather than within it.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>

#include "sink/output_pages.hpp"

namespace oxv::detail {

#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

// The second thread starts once the decoder has written a few pages, so
// that a header declaring far more than its data hold costs no thread and no
// zeroing. It keeps no further ahead than the decoder has come, and at most
// `lead` bytes, so that the memory it commits beyond what is written stays
// below what is written.
class pages_filled_ahead final : public output_pages {
public:
    pages_filled_ahead(void* buffer, std::size_t size, bool fill_ahead)
        : base_(reinterpret_cast<std::uintptr_t>(buffer)),
          start_((base_ + huge_page - 1) & ~(huge_page - 1)),
          end_((base_ + size) & ~(huge_page - 1)),
          fill_ahead_(fill_ahead) {
        madvise(reinterpret_cast<void*>(start_), end_ - start_, MADV_HUGEPAGE);
    }
    pages_filled_ahead(const pages_filled_ahead&) = delete;
    pages_filled_ahead& operator=(const pages_filled_ahead&) = delete;
    ~pages_filled_ahead() override {
        if (!filler_.joinable()) return;
        filled_.store(finished, std::memory_order_release);
        filled_.notify_one();
        filler_.join();
    }

    void written(std::size_t filled) override {
        if (filled < next_news_) return;
        next_news_ = filled + huge_page;
        if (filler_.joinable()) {
            filled_.store(filled, std::memory_order_release);
            filled_.notify_one();
        } else if (fill_ahead_ && filled >= start_after) {
            start_filling(filled);
        }
    }

private:
    static constexpr std::size_t start_after = 2 * huge_page;
    static constexpr std::size_t lead = std::size_t{64} << 20;
    static constexpr std::size_t finished = ~std::size_t{0};

    void start_filling(std::size_t filled) {
        fill_ahead_ = false;
        filled_.store(filled, std::memory_order_relaxed);
        const std::uintptr_t from = std::max(start_, (base_ + filled + huge_page - 1) & ~(huge_page - 1));
        try {
            filler_ = std::thread([this, from] { fill(from); });
        } catch (const std::system_error&) {
            // Without the second thread the decoder faults the pages in itself.
        }
    }

    // Faults the pages in, a huge page at a time, until the end, the
    // decoder is done, or the kernel declines.
    void fill(std::uintptr_t from) {
        for (std::uintptr_t at = from; at < end_; at += huge_page) {
            const std::size_t reach = at + huge_page - base_;
            std::size_t filled = filled_.load(std::memory_order_acquire);
            while (filled != finished && reach > filled + std::min(filled, lead)) {
                filled_.wait(filled, std::memory_order_acquire);
                filled = filled_.load(std::memory_order_acquire);
            }
            if (filled == finished) return;
            if (madvise(reinterpret_cast<void*>(at), huge_page, MADV_POPULATE_WRITE) != 0) return;
        }
    }

    const std::uintptr_t base_;
    const std::uintptr_t start_;  // the first huge page within the buffer
    const std::uintptr_t end_;    // the end of the last one
    bool fill_ahead_;
    std::size_t next_news_ = 0;
    std::atomic<std::size_t> filled_{0};
    std::thread filler_;
};

}  // namespace

#endif

// Memory too short for this object leaves the buffer as it is: the decode
// runs without it all the same.
std::unique_ptr<output_pages> prepare_output_pages([[maybe_unused]] void* buffer, [[maybe_unused]] std::size_t size,
                                                   [[maybe_unused]] bool fill_ahead) {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
    if (size >= 2 * huge_page) {
        return std::unique_ptr<output_pages>(new (std::nothrow) pages_filled_ahead(buffer, size, fill_ahead));
    }
#endif
    return nullptr;
}

}  // namespace oxv::detail
