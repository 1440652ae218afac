/*
 * Gives a tree-widget list per-cell, per-row and per-column styles, and paints them through a
 * delegate. Cell and row styles are stored as item data under two roles, while column styles are
 * kept in a vector on the list. LookOf merges the three layers in the order cell, row, column, and
 * StyledCellDelegate applies the result to each cell's paint options. FitColumns widens columns to
 * fit their headers and sample texts.
 */
#include "ui/list_ctrl_styled.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>
#include <QTreeWidgetItem>

namespace raidmon::ui {

namespace {

// Where a row keeps its styles: the cell's on its column, the row default on column 0.
constexpr int kCellStyleRole = Qt::UserRole + 40;
// Row styles sit on column 0 under their own role, so they never collide with column 0's cell
// style.
constexpr int kRowStyleRole = Qt::UserRole + 41;

// A missing item, such as a row out of range, or an unset role both give no style.
std::optional<iLS_item> StyleAt(const QTreeWidgetItem* item, int column, int role) {
    if (item == nullptr) {
        return std::nullopt;
    }
    const QVariant value = item->data(column, role);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.value<iLS_item>();
}

void StoreStyle(QTreeWidgetItem* item, int column, int role, const std::optional<iLS_item>& style) {
    // Passing nullopt stores an invalid QVariant, which StyleAt reads back as no style, so this
    // also clears a style.
    item->setData(column, role, style ? QVariant::fromValue(*style) : QVariant());
}

} // namespace

// The colours are taken from the palette once here, and later palette changes do not update them.
CListCtrlStyled::CListCtrlStyled(QWidget* parent)
    : CListCtrlKv(parent), m_TextBkColor(palette().color(QPalette::Base)),
      m_HighlightText(palette().color(QPalette::HighlightedText)),
      m_Highlight(palette().color(QPalette::Highlight)) {
    // The delegate is parented to the list, which therefore owns it.
    setItemDelegate(new StyledCellDelegate(*this));
}

void CListCtrlStyled::SetTextBkColor(const QColor& color) {
    m_TextBkColor = color;
    viewport()->update();
}

void CListCtrlStyled::SetCellStyle(int row, int column, const std::optional<iLS_item>& style) {
    // A row index out of range is ignored.
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        StoreStyle(item, column, kCellStyleRole, style);
    }
}

void CListCtrlStyled::SetRowStyle(int row, const std::optional<iLS_item>& style) {
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        StoreStyle(item, 0, kRowStyleRole, style);
    }
}

void CListCtrlStyled::SetColumnStyle(int column, const std::optional<iLS_item>& style) {
    if (column < 0) {
        return;
    }
    const auto index = static_cast<std::size_t>(column);
    // The vector grows on demand. Setting column 3 on an empty vector resizes it to 4, and columns
    // 0 to 2 then hold no style.
    if (m_ColumnStyles.size() <= index) {
        m_ColumnStyles.resize(index + 1);
    }
    m_ColumnStyles[index] = style;
    viewport()->update();
}

CellLook CListCtrlStyled::LookOf(int row, int column, bool selected) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    const std::optional<iLS_item> cell = StyleAt(item, column, kCellStyleRole);
    const std::uint32_t cellFlags = cell ? cell->flags : 0;
    std::optional<iLS_item> rowStyle;
    // Only the cell's flags can opt out of the row or column layer.
    if ((cellFlags & LIS_NO_ROW_STYLE) == 0) {
        rowStyle = StyleAt(item, 0, kRowStyleRole);
    }
    std::optional<iLS_item> columnStyle;
    if ((cellFlags & LIS_NO_COL_STYLE) == 0 && column >= 0 &&
        static_cast<std::size_t>(column) < m_ColumnStyles.size()) {
        columnStyle = m_ColumnStyles[static_cast<std::size_t>(column)];
    }

    CellLook look{selected ? m_HighlightText : palette().color(QPalette::Text),
                  selected ? m_Highlight : m_TextBkColor, font()};
    std::uint32_t fontFlags = 0;
    bool textSet = false;
    bool backSet = false;
    // Layers are tried in priority order, and the first layer that sets a colour wins. With red
    // text on the cell and blue text plus bold on the row, the cell shows red, bold text.
    for (const std::optional<iLS_item>& style : {cell, rowStyle, columnStyle}) {
        if (!style) {
            continue;
        }
        // Font flags from all layers are combined with OR, so any layer can add bold, but no layer
        // can remove it.
        fontFlags |= style->flags;
        // The selection colours win over the cells' own while the row is selected.
        if (!selected && !textSet && (style->flags & LIS_TXTCOLOR) != 0) {
            look.textColor = style->textColor;
            textSet = true;
        }
        if (!selected && !backSet && (style->flags & LIS_BGCOLOR) != 0) {
            look.backColor = style->backColor;
            backSet = true;
        }
    }
    // A base font that is already bold stays bold even when no flag asks for it.
    look.font.setBold((fontFlags & LIS_BOLD) != 0 || look.font.bold());
    look.font.setItalic((fontFlags & LIS_ITALIC) != 0 || look.font.italic());
    look.font.setUnderline((fontFlags & LIS_UNDERLINE) != 0 || look.font.underline());
    look.font.setStrikeOut((fontFlags & LIS_STRIKEOUT) != 0 || look.font.strikeOut());
    return look;
}

int FitColumns(QTreeWidget& list, const std::vector<std::vector<QString>>& samples) {
    // Room for the cell's margins and the header's sort-indicator space.
    constexpr int kPadding = 16;
    const QFontMetrics cellMetrics(list.font());
    const QFontMetrics headerMetrics(list.header()->font());
    int total = 0;
    for (int column = 0; column < list.columnCount(); ++column) {
        // A column never shrinks: its width is the largest of its current width, its header text
        // plus 16, and each sample plus 16.
        int width =
            std::max(list.columnWidth(column),
                     headerMetrics.horizontalAdvance(list.headerItem()->text(column)) + kPadding);
        // Columns without sample texts fit only their headers.
        if (static_cast<std::size_t>(column) < samples.size()) {
            for (const QString& text : samples[static_cast<std::size_t>(column)]) {
                width = std::max(width, cellMetrics.horizontalAdvance(text) + kPadding);
            }
        }
        list.setColumnWidth(column, width);
        total += width;
    }
    // Returns the sum of the new widths, so the caller can size the list to fit every column.
    return total;
}

StyledCellDelegate::StyledCellDelegate(CListCtrlStyled& list)
    : QStyledItemDelegate(&list), m_List(list) {}

void StyledCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const bool selected = (option->state & QStyle::State_Selected) != 0;
    const CellLook look = m_List.LookOf(index.row(), index.column(), selected);
    // The row is drawn as not selected so that the look's colours, which already stand for
    // the selection, are the ones painted.
    option->state &= ~QStyle::State_Selected;
    option->backgroundBrush = look.backColor;
    option->palette.setColor(QPalette::Text, look.textColor);
    option->font = look.font;
}

} // namespace raidmon::ui
