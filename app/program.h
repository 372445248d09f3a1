#pragma once
// The program: its engine list and its six windows, created in order.

#include <memory>

#include "connection/engine_process.h"
#include "engines/registry.h"

class TMainForm;
class TAboutBox;
class TEnginesDialogForm;
class TEditEngineDialogForm;
class TMatchDialogForm;
class TTournamentDialogForm;

class Program {
 public:
  // Creates the windows in their fixed order: main window, About box,
  // engine list, engine options, match set-up, tournament set-up.
  // waits: the fixed waits around engine starts and ends (tests shorten them).
  explicit Program(EngineWaits waits = {});
  ~Program();

  // Shows the main window maximised over its screen.
  void Show();

  EngineRegistry registry;
  std::unique_ptr<TMainForm> MainForm;
  TAboutBox* AboutBox = nullptr;
  TEnginesDialogForm* EnginesDialogForm = nullptr;
  TEditEngineDialogForm* EditEngineDialogForm = nullptr;
  TMatchDialogForm* MatchDialogForm = nullptr;
  TTournamentDialogForm* TournamentDialogForm = nullptr;
};
