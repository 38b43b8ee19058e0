// UTF-8 text into cells: the text calls of the screen, the shared helper of
// the windowing code (columns, cut cells), and the grid's rule that a
// double-width character never shows half.
#include "console_test.h"

#include <random>
#include <vector>

#include "console/kltext.h"

namespace {

constexpr uint32_t R = KL_CELL_RIGHT_HALF; // a right half in the tables below

// The characters of cells (R for a right half).
std::vector<uint32_t> Chars(const std::vector<KlCell> &cells) {
    std::vector<uint32_t> chars;
    for (KlCell cell : cells)
        chars.push_back((cell & R) ? R : KL_CELL_CHAR(cell));
    return chars;
}

struct TextCase {
    const char *name;
    const char *text;
    std::vector<uint32_t> cells;
};

// The texts of every kind a program meets, with the cells they become.
const std::vector<TextCase> &TextCases() {
    static const std::vector<TextCase> cases = {
        {"ASCII", "abc", {'a', 'b', 'c'}},
        {"Latin-1", "Gr\xc3\xb6\xc3\x9f" "e", {'G', 'r', 0xF6, 0xDF, 'e'}},
        {"Polish", "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", {'Z', 'a', 0x17C, 0xF3, 0x142, 0x107}},
        {"Greek", "\xce\x9a\xce\xb1\xce\xbb\xce\xae", {0x39A, 0x3B1, 0x3BB, 0x3AE}},
        {"CJK wide", "\xe6\x97\xa5\xe6\x9c\xac", {0x65E5, R, 0x672C, R}},
        {"emoji", "\xf0\x9f\x98\x80!", {0x1F600, R, '!'}},
        {"check mark", "ok \xe2\x9c\x93", {'o', 'k', ' ', 0x2713}},
        {"combining acute composed", "e\xcc\x81x", {0xE9, 'x'}},
        {"combining mark without a composed form dropped", "q\xcc\x81x", {'q', 'x'}},
        {"combining mark at the start dropped", "\xcc\x81x", {'x'}},
        {"voiced mark joins a wide kana", "\xe3\x81\x8b\xe3\x82\x99", {0x304C, R}},
        {"zero width space dropped", "a\xe2\x80\x8b" "b", {'a', 'b'}},
        {"invalid bytes as code page glyphs", "\xff\xc3(", {0xA0, 0x251C, '('}},
        {"code page 437 box bytes", "\xc4\xc4\xc4\xda", {0x2500, 0x2500, 0x2500, 0x250C}},
        {"control bytes as their glyphs", "\x1b[1\x07\x7f", {0x2190, '[', '1', 0x2022, 0x2302}},
        {"C1 control as its bytes", "\xc2\x85", {0x252C, 0xE0}},
        {"overlong form as bytes", "\xc0\xaf", {0x2514, 0xBB}},
        {"surrogate as bytes", "\xed\xa0\x80", {0x3C6, 0xE1, 0xC7}},
        {"character cut off by the end", "a\xe6\x97", {'a', 0xB5, 0xF9}},
    };
    return cases;
}

class Text : public HeadlessScreen {
  protected:
    static std::vector<KlCell> Cells(int row, int column, int count) {
        std::vector<KlCell> cells(static_cast<size_t>(count));
        KlReadWideCells(static_cast<int16_t>(row), static_cast<int16_t>(column), cells.data(),
                        static_cast<int16_t>(count));
        return cells;
    }
    // Every right half follows a double-width character and every
    // double-width character is followed by its right half.
    static void ExpectNoHalves(const std::string &where) {
        const int columns = KlScreenColumns();
        for (int r = 0; r < KlScreenRows(); r++) {
            std::vector<KlCell> row = Cells(r, 0, columns);
            for (int c = 0; c < columns; c++) {
                const bool wide = !(row[c] & R) && klcon::IsWide(KL_CELL_CHAR(row[c]));
                const bool half = c + 1 < columns && (row[c + 1] & R);
                ASSERT_EQ(wide, half) << where << ": row " << r << " column " << c;
                if (row[c] & R) {
                    ASSERT_GT(c, 0) << where << ": row " << r;
                }
            }
        }
    }
};

TEST_F(Text, TextsBecomeTheirCells) {
    for (const TextCase &c : TextCases()) {
        SCOPED_TRACE(c.name);
        Clear();
        KlWriteStringAttr(3, 2, nullptr, c.text, 0x1E);
        const int n = static_cast<int>(c.cells.size());
        std::vector<KlCell> cells = Cells(3, 2, n + 1);
        EXPECT_EQ(Chars(cells), [&c] {
            std::vector<uint32_t> expected = c.cells;
            expected.push_back(' ');
            return expected;
        }());
        for (int i = 0; i < n; i++)
            EXPECT_EQ(KL_CELL_ATTR(cells[i]), 0x1E);
        EXPECT_EQ(KlTextColumns(c.text), n);
        // The helper of the windowing code gives the same cells.
        std::vector<KlCell> helper(static_cast<size_t>(n) + 4);
        ASSERT_EQ(KlTextToCells(c.text, 0, n + 4, 0x1E, helper.data()), n);
        helper.resize(static_cast<size_t>(n));
        EXPECT_EQ(helper, std::vector<KlCell>(cells.begin(), cells.begin() + n));
    }
}

TEST_F(Text, SixteenBitReadsGiveTheCodePage) {
    Clear();
    // Every byte of the code page written as a cell reads back as itself.
    for (int byte = 0; byte < 256; byte++) {
        const uint8_t cell[2] = {static_cast<uint8_t>(byte), 0x07};
        KlWriteCells(static_cast<int16_t>(byte / 64), static_cast<int16_t>(byte % 64), nullptr, cell,
                     1, 0);
    }
    for (int byte = 0; byte < 256; byte++) {
        uint8_t cell[2];
        KlReadCells(static_cast<int16_t>(byte / 64), static_cast<int16_t>(byte % 64), cell, 1);
        EXPECT_EQ(cell[0], byte);
    }
    // A character the code page lacks reads as '?', a right half as a blank;
    // characters it has as their bytes.
    KlWriteString(10, 0, nullptr, "\xc5\x82\xe6\x97\xa5\xc3\xa9\xe2\x94\x80");
    EXPECT_EQ(Row(10, 0, 5), "?? \x82\xc4");
}

TEST_F(Text, WideCharacterCutAtAnEdgeLeavesABlank) {
    Clear();
    const char *text = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"; // three wide characters
    // Clipped on the right through the second character: its left half blank.
    KLVRECT right{10, 0, 12, 0};
    KlWriteStringAttr(0, 10, &right, text, 0x1E);
    EXPECT_EQ(Chars(Cells(0, 9, 5)), (std::vector<uint32_t>{' ', 0x65E5, R, ' ', ' '}));
    // Clipped on the left through the first: its right half blank.
    KLVRECT left{21, 1, 30, 1};
    KlWriteStringAttr(1, 20, &left, text, 0x1E);
    EXPECT_EQ(Chars(Cells(1, 20, 7)), (std::vector<uint32_t>{' ', ' ', 0x672C, R, 0x8A9E, R, ' '}));
    EXPECT_EQ(KL_CELL_ATTR(Cells(1, 21, 1)[0]), 0x1E);
    // At the screen's last column.
    KlWriteString(2, static_cast<int16_t>(KlScreenColumns() - 1), nullptr, text);
    EXPECT_EQ(Chars(Cells(2, KlScreenColumns() - 1, 1)), (std::vector<uint32_t>{' '}));
    // The shared helper cuts the same way, by columns 1 to 4.
    KlCell cells[4];
    ASSERT_EQ(KlTextToCells(text, 1, 4, 0x07, cells), 4);
    EXPECT_EQ(Chars({cells, cells + 4}), (std::vector<uint32_t>{' ', 0x672C, R, ' '}));
    ExpectNoHalves("cut writes");
}

TEST_F(Text, OverwritingHalfOfAWideCharacterBlanksTheOtherHalf) {
    struct Case {
        const char *name;
        void (*write)();
        std::vector<uint32_t> row; // columns 0 to 5
    };
    const std::vector<Case> cases = {
        {"text over the right half", [] { KlWriteString(0, 2, nullptr, "x"); },
         {' ', ' ', 'x', 0x672C, R, ' '}},
        {"text over the left half", [] { KlWriteString(0, 3, nullptr, "x"); },
         {' ', 0x65E5, R, 'x', ' ', ' '}},
        {"fill over a right half",
         [] {
             KLVRECT r{2, 0, 2, 0};
             KlFillRect(&r, '-' | 0x07 << 8);
         },
         {' ', ' ', '-', 0x672C, R, ' '}},
        {"code page cell over a left half",
         [] {
             const uint8_t cell[2] = {0xB3, 0x07};
             KlWriteCells(0, 1, nullptr, cell, 1, 0);
         },
         {' ', 0x2502, ' ', 0x672C, R, ' '}},
        {"wide cells with a lone right half",
         [] {
             const KlCell cells[2] = {KL_CELL('y', 7), KL_CELL_RIGHT_HALF};
             KlWriteWideCells(0, 4, nullptr, cells, 2, 0);
         },
         {' ', 0x65E5, R, ' ', 'y', ' '}},
        {"scroll of a band cutting a wide character",
         [] {
             KLVRECT band{2, 0, 5, 1};
             KlScrollRect(&band, -1, ' ' | 0x07 << 8);
         },
         {' ', ' ', ' ', ' ', ' ', ' '}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        KlWriteString(0, 1, nullptr, "\xe6\x97\xa5\xe6\x9c\xac");
        c.write();
        EXPECT_EQ(Chars(Cells(0, 0, 6)), c.row);
        ExpectNoHalves(c.name);
    }
}

// Random writes of every kind, with wide characters cut by clip rectangles
// and the screen's edges: no half of a character is ever left.
TEST_F(Text, RandomWritesNeverLeaveAHalf) {
    UseSize(23, 7);
    std::mt19937 random(77);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char *texts[] = {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "a\xf0\x9f\x98\x80" "b",
                           "\xc5\x82\xc3\xb3\xe6\x97\xa5", "plain"};
    for (int round = 0; round < 400; round++) {
        const int16_t row = static_cast<int16_t>(pick(8) - 1);
        const int16_t column = static_cast<int16_t>(pick(27) - 3);
        KLVRECT clip{static_cast<int16_t>(pick(23)), 0, 0, 6};
        clip.right = static_cast<int16_t>(clip.left + pick(8));
        switch (pick(5)) {
        case 0:
            KlWriteString(row, column, pick(2) ? &clip : nullptr, texts[pick(4)]);
            break;
        case 1: {
            const KlCell cells[3] = {KL_CELL(0x4E00, 0x1F), KL_CELL_RIGHT_HALF, KL_CELL('z', 7)};
            KlWriteWideCells(row, column, pick(2) ? &clip : nullptr, cells, 3, 0);
            break;
        }
        case 2:
            KlFillRect(&clip, '.' | 0x07 << 8);
            break;
        case 3:
            KlScrollRect(&clip, static_cast<int16_t>(pick(5) - 2), ' ' | 0x07 << 8);
            break;
        default:
            KlWriteStringAttr(row, column, nullptr, texts[pick(4)], 0x70);
        }
        ExpectNoHalves("round " + std::to_string(round));
        if (HasFatalFailure()) return;
    }
}

TEST(TextHelper, ColumnsAndUtf8) {
    EXPECT_EQ(KlTextColumns(nullptr), 0);
    EXPECT_EQ(KlTextColumns(""), 0);
    EXPECT_EQ(KlTextColumnsN("\xe6\x97\xa5x", 2), 2); // a character cut off: its bytes
    char buffer[6] = "ab";
    size_t used = 2;
    EXPECT_EQ(KlAppendUtf8(buffer, sizeof buffer, &used, 0x142), 0);
    EXPECT_STREQ(buffer, "ab\xc5\x82");
    EXPECT_EQ(KlAppendUtf8(buffer, sizeof buffer, &used, 0x65E5), 207); // no room
    EXPECT_EQ(KlAppendUtf8(buffer, sizeof buffer, &used, 0xD800), 207); // no character
    EXPECT_STREQ(buffer, "ab\xc5\x82");
    EXPECT_EQ(KlCharToCp437(0x2500), 0xC4);
    EXPECT_EQ(KlCharToCp437(0x142), '?');
    EXPECT_EQ(KlCp437ToChar(0), 0u);
    EXPECT_EQ(KlCp437ToChar(0xC4), 0x2500u);
}

} // namespace
