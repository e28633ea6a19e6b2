#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <vector>

// Orders texts without regard to case in the order of a locale. The "C" locale compares the
// case-folded code points; any other locale uses its collation (ICU). Each text becomes one
// byte key, and the keys are sorted in place in memory, so a million texts sort in well under a second.
class TextOrder {
public:
    explicit TextOrder(const QLocale& locale = QLocale());
    ~TextOrder();
    TextOrder(const TextOrder&) = delete;
    TextOrder& operator=(const TextOrder&) = delete;

    // The keys of a list of texts, added one by one.
    class Keys {
    public:
        void add(QStringView text);
        std::size_t size() const { return offsets_.size() - 1; }
        // Ascending and stable: equal texts keep the order in which they were added.
        std::vector<int> sortedPositions() const;
        // Whether the texts added at positions a and b are equal in this order.
        bool equal(int a, int b) const;

    private:
        friend class TextOrder;
        explicit Keys(const TextOrder& order) : order_(order) {}
        void switchToCollationKeys();
        const TextOrder& order_;
        bool asciiRanks_ = false;
        std::vector<unsigned char> bytes_;
        std::vector<std::size_t> offsets_{0};
    };

    Keys newKeys(std::size_t expected = 0) const;
    std::vector<int> sortedPositions(const std::vector<QString>& texts) const;
    // Sorted, each text that equals an earlier one without regard to case left out.
    QStringList sortedDistinct(const std::vector<QString>& texts) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
