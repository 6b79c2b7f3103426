#pragma once

// The parameter area's page control: a tab widget whose tabs wrap into as many
// rows as its width needs, with the row of the selected tab next to the pages.
// A change that the user asks for (a click on a tab, the arrow keys on the tab
// rows, Ctrl+Tab and Ctrl+PgUp/PgDn inside the pages) is not carried out here:
// it goes to the handler set with setUserChangeHandler(), which may refuse it.
// A page selected by the program (setCurrentIndex) runs no such handler.

#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <vector>

class WrappingTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit WrappingTabBar(QWidget* parent = nullptr);

    void setUserChangeHandler(std::function<void(int)> handler) { m_userChange = std::move(handler); }
    // Where tab index is drawn, in this bar's coordinates.
    QRect wrappedTabRect(int index) const;
    int wrappedTabAt(const QPoint& pos) const;
    // The size a tab needs for its caption.
    QSize naturalTabSize(int index) const { return tabSizeHint(index); }
    // Rows of tab indices, top row first.
    std::vector<std::vector<int>> rows() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Asks for the tab at index as the user would.
    void requestUserChange(int index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void tabLayoutChange() override;

private:
    int availableWidth() const;
    int rowHeight() const;
    std::vector<std::vector<int>> wrap(int width) const;
    std::vector<QRect> layoutRects(int width) const;

    std::function<void(int)> m_userChange;
    int m_hover = -1;
};

class TPageControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit TPageControl(QWidget* parent = nullptr);

    WrappingTabBar* wrappingTabBar() const { return m_bar; }
    void setUserChangeHandler(std::function<void(int)> handler);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WrappingTabBar* m_bar;
};
