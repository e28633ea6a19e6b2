/*
 * Estimates how wide each column of a LogTable must be, measuring only a few of its texts exactly.
 * CharWidthTable measures, once per font, the advance of each character in its range and a
 * correction for each pair of them, in 1/64 pixel; estimate64 adds these up and gives -1 for any
 * byte outside the range. scanColumnWidths goes through the cells, hands the estimable texts of
 * each column to a Candidates that keeps those within a pixel of the widest, and collects the
 * others as irregular. finishColumnWidths then measures the candidates and the longest irregular
 * texts with the real font metrics, reusing each measurement, and adds a margin;
 * measureColumnWidths runs both steps in turn.
 */
#include "ColumnWidths.h"

#include "LogTable.h"

#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

std::int32_t to64(qreal pixels) {
    // Pixels in 64ths, rounded: 7.3 px gives 467.
    return std::int32_t(std::llround(pixels * 64));
}

constexpr std::int64_t kOnePixel = 64;

// The distinct texts of one column whose estimate lies within a pixel of the widest, at most limit of
// them; of texts with equal estimates the first ones seen are kept.
class Candidates {
public:
    // A limit below 1 is raised to 1, so at least one text is always kept.
    explicit Candidates(int limit) : limit_(std::size_t(std::max(limit, 1))) {}

    void offer(std::string_view text, std::int64_t estimate) {
        // A new widest raises the floor, and kept texts more than one pixel below it are dropped:
        // with 640 and 700 kept, a new 720 sets the floor to 656 and drops 640.
        if (estimate > max_) {
            max_ = estimate;
            const std::int64_t floor = max_ - kOnePixel;
            items_.erase(
                std::remove_if(items_.begin(), items_.end(), [floor](const Item& i) { return i.estimate < floor; }),
                items_.end());
            if (items_.size() == limit_)
                lowest_ = std::min_element(items_.begin(), items_.end(), byEstimate)->estimate;
        }
        if (estimate < max_ - kOnePixel)
            return;
        // When the set is full, capped_ is set even if this text is then dropped, so
        // finishColumnWidths falls back on the widest estimate.
        if (items_.size() >= limit_) {
            capped_ = true;
            // Ties with the lowest kept estimate are dropped, which keeps the texts seen first.
            if (estimate <= lowest_)
                return;
            if (!contains(text)) {
                *std::min_element(items_.begin(), items_.end(), byEstimate) = {text, estimate};
                lowest_ = std::min_element(items_.begin(), items_.end(), byEstimate)->estimate;
            }
            return;
        }
        if (!contains(text)) {
            items_.push_back({text, estimate});
            if (items_.size() == limit_)
                lowest_ = std::min_element(items_.begin(), items_.end(), byEstimate)->estimate;
        }
    }

    std::int64_t max() const { return max_; }
    bool capped() const { return capped_; }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        out.reserve(items_.size());
        for (const Item& i : items_)
            out.emplace_back(i.text);
        return out;
    }

private:
    struct Item {
        // A view into the table's memory, so the table must outlive the Candidates; texts() copies
        // the views out into strings.
        std::string_view text;
        std::int64_t estimate;
    };
    static bool byEstimate(const Item& a, const Item& b) { return a.estimate < b.estimate; }
    bool contains(std::string_view text) const {
        return std::any_of(items_.begin(), items_.end(), [text](const Item& i) { return i.text == text; });
    }

    std::size_t limit_;
    std::vector<Item> items_;
    std::int64_t max_ = 0;
    std::int64_t lowest_ = 0; // the lowest estimate kept, once limit_ texts are kept
    bool capped_ = false;
};

} // namespace

CharWidthTable::CharWidthTable(const QString& fontDescription)
    : description_(fontDescription), pair_(std::size_t(Count) * Count) {
    QFont font;
    font.fromString(description_);
    const QFontMetricsF metrics(font);
    for (int c = 0; c < Count; ++c)
        advance_[std::size_t(c)] = to64(metrics.horizontalAdvance(QString(QChar(kFirst + c))));
    QString two(2, QChar());
    for (int a = 0; a < Count; ++a) {
        two[0] = QChar(kFirst + a);
        for (int b = 0; b < Count; ++b) {
            two[1] = QChar(kFirst + b);
            // The pair correction is what two characters measured together differ from the sum of
            // their single advances: with 448 each and 880 for the pair, the correction is -16.
            pair_[std::size_t(a * Count + b)] =
                to64(metrics.horizontalAdvance(two)) - advance_[std::size_t(a)] - advance_[std::size_t(b)];
        }
    }
}

std::int64_t CharWidthTable::estimate64(std::string_view utf8) const {
    std::int64_t width = 0;
    int previous = -1;
    for (const char ch : utf8) {
        const int c = static_cast<unsigned char>(ch) - kFirst;
        // Every byte is checked on its own, so one byte outside the table makes the whole text
        // irregular; an empty text gives 0.
        if (c < 0 || c >= Count)
            return -1;
        width += advance_[std::size_t(c)];
        if (previous >= 0)
            width += pair_[std::size_t(previous * Count + c)];
        previous = c;
    }
    return width;
}

ColumnWidthScan scanColumnWidths(const LogTable& table, const CharWidthTable& widths, int maxCandidates) {
    ColumnWidthScan scan;
    const int cols = table.colCount();
    const int rows = table.rowCount();
    scan.columns.resize(std::size_t(std::max(cols, 0)));
    std::vector<Candidates> candidatesOf(scan.columns.size(), Candidates(maxCandidates));
    // A set, so a text that repeats in a column is collected only once.
    std::vector<std::unordered_set<std::string_view>> irregularOf(scan.columns.size());
    // Row by row, so the table's memory is read once in its own order.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const std::string_view text = table.cellUtf8(c, r);
            if (text.empty())
                continue;
            const std::int64_t estimate = widths.estimate64(text);
            if (estimate < 0)
                irregularOf[std::size_t(c)].insert(text);
            else
                candidatesOf[std::size_t(c)].offer(text, estimate);
        }
    }
    for (int c = 0; c < cols; ++c) {
        const Candidates& candidates = candidatesOf[std::size_t(c)];
        const std::unordered_set<std::string_view>& irregular = irregularOf[std::size_t(c)];
        ColumnWidthScan::Column& column = scan.columns[std::size_t(c)];
        column.maxEstimate64 = candidates.max();
        column.candidates = candidates.texts();
        column.capped = candidates.capped();
        // Of the texts the estimate cannot handle, the longest are the likely widest.
        std::vector<std::string_view> odd(irregular.begin(), irregular.end());
        // At most maxCandidates irregular texts are kept (at least 1), the longest in bytes first.
        const std::size_t keep = std::min(odd.size(), std::size_t(std::max(maxCandidates, 1)));
        std::partial_sort(odd.begin(), odd.begin() + std::ptrdiff_t(keep), odd.end(),
                          [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
        for (std::size_t i = 0; i < keep; ++i)
            column.irregular.emplace_back(odd[i]);
    }
    return scan;
}

std::vector<int> finishColumnWidths(const ColumnWidthScan& scan, const QFontMetrics& metrics) {
    QHash<QString, int> measured;
    // Measurements are remembered by text across all columns, so a text that occurs in several
    // columns is measured once.
    const auto measure = [&](const std::string& utf8) {
        const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        auto it = measured.constFind(text);
        if (it == measured.constEnd())
            it = measured.insert(text, metrics.horizontalAdvance(text));
        return it.value();
    };
    std::vector<int> result;
    result.reserve(scan.columns.size());
    for (const ColumnWidthScan::Column& column : scan.columns) {
        int widest = 0;
        for (const std::string& text : column.candidates)
            widest = std::max(widest, measure(text));
        // Texts left out for their number were estimated within a pixel of the widest.
        if (column.capped)
            widest = std::max(widest, int((column.maxEstimate64 + kOnePixel / 2) / kOnePixel));
        for (const std::string& text : column.irregular)
            widest = std::max(widest, measure(text));
        // 16 pixels are added to the widest text as a margin.
        result.push_back(std::max(widest + 16, 10));
    }
    return result;
}

std::vector<int> measureColumnWidths(const LogTable& table, const CharWidthTable& widths, const QFont& font) {
    // The scan uses scanColumnWidths' default limit of candidates per column.
    return finishColumnWidths(scanColumnWidths(table, widths), QFontMetrics(font));
}
