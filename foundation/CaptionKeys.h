#pragma once
// A tool-bar button shows its action's caption without the mnemonic ("保存&S"
// reads 保存S) and, unlike a push button, does not answer to Alt+S. The
// windows with such tool bars give each action the Alt+letter its caption
// names, beside the shortcut it has.
class QWidget;

namespace zandor {

// Gives every action on `window`'s tool bars whose caption names a letter
// (&X) the shortcut Alt+X as well, where nothing else of the window or of
// the main window's menu bar answers to Alt+X already. Two captions naming
// one letter: the action whose own shortcut is Ctrl with that letter takes
// it, else neither does (an ambiguous key triggers nothing anyway). A push
// button given a function key (查询&Q, F2) answers its caption's letter again
// on the same terms. Windows call it once, when first shown.
void answerCaptionKeys(QWidget* window);

}  // namespace zandor
