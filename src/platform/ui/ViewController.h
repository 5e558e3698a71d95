// The controller of a screen's view. What a window needs of one is here: the
// view, made on first use by loadView and then handed to viewDidLoad. The
// appearance, rotation, containment and presentation calls join it with the
// work on screens.
#pragma once

#include <memory>

#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    ViewController() = default;
    ~ViewController() override = default;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the view when it is not loaded yet.
    const ViewPtr& view();
    bool isViewLoaded() const { return view_ != nullptr; }

  protected:
    // Makes the view and hands it to setView; the default makes a plain one.
    virtual void loadView();
    virtual void viewDidLoad() {}
    void setView(ViewPtr view) { view_ = std::move(view); }

  private:
    ViewPtr view_;
};

using ViewControllerPtr = std::shared_ptr<ViewController>;

}  // namespace pellam::ui
