#include "platform/ui_dispatcher.h"

#include <utility>

UiDispatcher::UiDispatcher(std::function<void()> waker) : waker_(std::move(waker)) {}

void UiDispatcher::SetWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(mutex_);
  waker_ = std::move(waker);
}

bool UiDispatcher::RunOnUi(HandOverToken& token, std::function<void()> step) {
  auto entry = std::make_shared<Step>(Step{&token, std::move(step), true});
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (token.StopRequested()) return false;
    queue_.push_back(entry);
    waker = waker_;
  }
  if (waker) waker();
  std::unique_lock<std::mutex> lock(mutex_);
  stepDone_.wait(lock, [&] { return entry->done || token.StopRequested(); });
  return entry->done;
}

void UiDispatcher::Post(HandOverToken& token, std::function<void()> step) {
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (token.StopRequested()) return;
    queue_.push_back(std::make_shared<Step>(Step{&token, std::move(step), false}));
    waker = waker_;
  }
  if (waker) waker();
}

void UiDispatcher::Stop(HandOverToken& token) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    token.stopRequested_.store(true);
    std::erase_if(queue_, [&](const std::shared_ptr<Step>& step) { return step->token == &token; });
  }
  stepDone_.notify_all();
}

int UiDispatcher::RunPending() {
  int run = 0;
  for (;;) {
    std::shared_ptr<Step> step;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) break;
      step = queue_.front();
      queue_.pop_front();
    }
    // A step may open a modal box whose event loop runs further steps; the
    // queue is therefore not held while it runs.
    step->work();
    ++run;
    if (step->waited) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        step->done = true;
      }
      stepDone_.notify_all();
    }
  }
  return run;
}

std::size_t UiDispatcher::QueuedSteps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}
