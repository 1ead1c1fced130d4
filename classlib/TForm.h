#pragma once

#include "TControl.h"

#include <QMargins>

class QEventLoop;
class QMenuBar;
class QVBoxLayout;
class TMainMenu;
class FormWidget;

enum class TPosition { poDesigned, poScreenCenter };
enum class TFormBorderStyle { bsSizeable, bsDialog };
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// A top-level window: the menu bar at the top, the client area below it, in
// which the child controls live. A form's constructor builds its stored
// description; Loaded() then fits it to the screen.
class TForm : public TControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    const char* ClassName() const override { return "TForm"; }
    QWidget* ClientWidget() const override;

    // The stored place and outer size (frame included); the outer size stays
    // as stored when the form is scaled.
    void SetBounds(int left, int top, int width, int height) override;
    // A stored client size instead of an outer one; it is scaled with the
    // children.
    void SetClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;

    TMainMenu* Menu() const { return m_menu; }
    void SetMenu(TMainMenu* menu);
    QMenuBar* MenuBar() const { return m_menuBar; }

    TPosition Position() const { return m_position; }
    void SetPosition(TPosition position) { m_position = position; }
    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle style);

    // What the stored description was made at.
    int PixelsPerInch() const { return m_pixelsPerInch; }
    void SetPixelsPerInch(int ppi) { m_pixelsPerInch = ppi; }
    int TextHeight() const { return m_textHeight; }
    void SetTextHeight(int height) { m_textHeight = height; }

    // Fits the built form to the screen, once: the font follows the screen's
    // pixels per inch; when the text height then measured differs from the
    // stored one, the child controls and a stored client size are scaled by
    // their ratio. Then the tab order is set. CreateForm calls it after the
    // constructor; Show calls it for a form made another way.
    void Loaded();
    // The height of "0" in a font, as the scaling rule measures it.
    static int TextHeightOf(const QFont& font);

    bool Visible() const override;
    void SetVisible(bool visible) override;
    void Show();
    void Hide();
    // The form's close: a modal form ends its showing with mrCancel, the
    // application's main form ends the application, any other form hides.
    // Closing the frame does the same.
    void Close();
    // Shows the form modally and returns its modal result. Throws
    // EInvalidOperation for a form that is visible, disabled or modal already.
    int ShowModal();
    bool Modal() const { return m_modal; }
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result);

protected:
    void applyBounds() override;
    void captionChanged() override;

private:
    friend class FormWidget;
    friend class TMainMenu;
    void menuDestroyed() { m_menu = nullptr; }
    void frameChanged();
    void placeOnFirstShowing();
    void centerOnScreen();
    QMargins frameMargins() const;
    int menuBarHeight() const;
    std::vector<QWidget*> tabChain() const;
    void focusFirstControl();
    // Clicks the Default button, if there is one.
    bool defaultKey();

    FormWidget* m_form;
    QWidget* m_client;
    QVBoxLayout* m_layout;
    QMenuBar* m_menuBar = nullptr;
    TMainMenu* m_menu = nullptr;
    TPosition m_position = TPosition::poDesigned;
    TFormBorderStyle m_borderStyle = TFormBorderStyle::bsSizeable;
    int m_pixelsPerInch = 96;
    int m_textHeight = 13;
    bool m_clientStored = false;
    int m_clientWidth = 0, m_clientHeight = 0;
    bool m_loaded = false;
    bool m_shownBefore = false;
    bool m_centerPending = false;
    bool m_applying = false;
    QMargins m_margins;  // of the frame, as last applied
    bool m_modal = false;
    int m_modalResult = mrNone;
    QEventLoop* m_modalLoop = nullptr;
};
