#include "app/program.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/about_box.h"
#include "app/main_form.h"
#include "app/edit_engine_dialog.h"
#include "app/engines_dialog.h"
#include "match/controller.h"
#include "app/match_dialog.h"
#include "app/tournament_dialog.h"
#include "tournament/tournament_game.h"

Program::Program() {
  // The main window comes first: its creation reads the settings file that
  // the engine list is filled from. The dialogs belong to it and go with it.
  MainForm = std::make_unique<TMainForm>(records);
  AboutBox = new TAboutBox(MainForm.get());
  EditEngineDialogForm = new TEditEngineDialogForm(MainForm->OpenDialog, MainForm.get());
  EnginesDialogForm = new TEnginesDialogForm(records.registry, *EditEngineDialogForm, MainForm.get());
  MatchDialogForm = new TMatchDialogForm(MainForm.get());
  TournamentDialogForm = new TTournamentDialogForm(records, *MainForm, MainForm->OpenDialog, *EnginesDialogForm,
                                                   MainForm.get());
  MainForm->controller->startNextTournamentGame = [this] {
    return StartNextTournamentGame(records, *MainForm, MainForm->controller->readers,
                                   TournamentDialogForm->Cycles());
  };
  MainFormDialogs dialogs;
  dialogs.aboutBox = AboutBox;
  dialogs.enginesDialog = EnginesDialogForm;
  dialogs.matchDialog = MatchDialogForm;
  dialogs.tournamentDialog = TournamentDialogForm;
  MainForm->SetDialogs(dialogs);
}

Program::~Program() { MainForm.reset(); }

void Program::Show() {
  // Without a window manager a maximise request alone leaves a frameless
  // window at its default size, so it is also sized to the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) MainForm->setGeometry(screen->availableGeometry());
  MainForm->showMaximized();
}
