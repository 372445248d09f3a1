#pragma once
// What the engine connection and the game controller show in the main
// window. Every call runs on the UI thread; the reader threads reach it only
// through hand-over steps. The main window implements it.

#include <string>

struct ThinkingTexts;

// The three states of the main menu.
enum class MenuState { Idle, Match, Tournament };

enum class Side { White = 0, Black = 1 };

class GameView {
 public:
  virtual ~GameView() = default;

  virtual void SetClockText(Side side, const std::string& text) = 0;
  // Yellow for the running clock, silver for a clock that stands.
  virtual void SetClockRunning(Side side, bool running) = 0;
  virtual void SetTimePanelText(const std::string& text) = 0;

  virtual void SetGameCaption(const std::string& text) = 0;
  virtual void SetEngineCaption(const std::string& text) = 0;
  virtual void SetMessage(const std::string& text) = 0;
  virtual void SetMessageFontPoints(int points) = 0;
  virtual void ShowIdleMessage() = 0;

  virtual void SetMovesText(const std::string& text) = 0;
  // Adds text at the end of the move list.
  virtual void AppendMovesText(const std::string& text) = 0;
  virtual void ShowThinkingTexts(const ThinkingTexts& texts) = 0;
  // The engine panel for the engine now on move: its name, "0:00" and
  // empty thinking panels.
  virtual void ResetEnginePanel(const std::string& engineName) = 0;

  // Rebuilds the board picture from the position and redraws the window at
  // once, without processing events.
  virtual void RepaintNow() = 0;
  // Rebuilds the board picture; the board shows it as soon as the event
  // loop runs.
  virtual void RepaintBoard() = 0;
  virtual void SetMenuState(MenuState state) = 0;

  virtual void SetTimerInterval(int milliseconds) = 0;
  virtual void SetTimerEnabled(bool enabled) = 0;
};
