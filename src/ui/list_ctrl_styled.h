#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QStyledItemDelegate>

#include "ui/list_ctrls.h"

namespace raidmon::ui {

// Style flags of one cell, row or column.
inline constexpr std::uint32_t LIS_BOLD = 0x01;
inline constexpr std::uint32_t LIS_ITALIC = 0x02;
inline constexpr std::uint32_t LIS_UNDERLINE = 0x04;
inline constexpr std::uint32_t LIS_STRIKEOUT = 0x08;
inline constexpr std::uint32_t LIS_TXTCOLOR = 0x10;
inline constexpr std::uint32_t LIS_BGCOLOR = 0x20;
inline constexpr std::uint32_t LIS_NO_COL_STYLE = 0x40; // the column default does not apply
inline constexpr std::uint32_t LIS_NO_ROW_STYLE = 0x80; // the row default does not apply

/// The style of one cell, or the default of one row or one column.
struct iLS_item {
    std::uint32_t flags = 0;
    QColor textColor; // used with LIS_TXTCOLOR
    QColor backColor; // used with LIS_BGCOLOR
};

/// What a cell is drawn with once its own style, its row's and its column's are merged.
struct CellLook {
    QColor textColor;
    QColor backColor;
    QFont font;
};

/// A report-style list whose cells, rows and columns may carry styles (font flags, text and
/// background colour).  A cell takes each property from the first of cell, row default and
/// column default that defines it; the font flags of the three add up.  Cells without styles
/// are drawn with the list's own text and text-background colours; the selected row with the
/// system's selection colours.  Styles are kept in the rows, so deleting a row or the list
/// releases them.
class CListCtrlStyled : public CListCtrlKv {
    Q_OBJECT
public:
    explicit CListCtrlStyled(QWidget* parent = nullptr);

    /// The background drawn behind the text of every cell without a background of its own.
    void SetTextBkColor(const QColor& color);
    [[nodiscard]] QColor TextBkColor() const { return m_TextBkColor; }

    /// Sets (or with nullopt removes) the style of a cell, a row default or a column default.
    /// Nothing for a row that does not exist.
    void SetCellStyle(int row, int column, const std::optional<iLS_item>& style);
    void SetRowStyle(int row, const std::optional<iLS_item>& style);
    void SetColumnStyle(int column, const std::optional<iLS_item>& style);

    /// The merged look of a cell as it is drawn, `selected` telling whether its row is.
    [[nodiscard]] CellLook LookOf(int row, int column, bool selected) const;

private:
    std::vector<std::optional<iLS_item>> m_ColumnStyles;
    QColor m_TextBkColor;
    // The system's selection colours, read when the list is built.
    QColor m_HighlightText;
    QColor m_Highlight;
};

/// Widens each column of `list` that is narrower than its header text or than the widest of its
/// sample texts (`samples[column]`), so that no known text is cut; returns the columns' total
/// width.  Columns keep at least the width they were given.
int FitColumns(QTreeWidget& list, const std::vector<std::vector<QString>>& samples);

/// Draws each cell of a styled list with its merged look.
class StyledCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit StyledCellDelegate(CListCtrlStyled& list);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    CListCtrlStyled& m_List;
};

} // namespace raidmon::ui

Q_DECLARE_METATYPE(raidmon::ui::iLS_item)
