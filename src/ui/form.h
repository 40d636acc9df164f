#pragma once
// Window lifetime: one instance per window, made on first use; Unload closes it, runs its
// Form_Unload and destroys it, so the next use makes a fresh window.

#include "ui/modal.h"

#include <QCloseEvent>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace quivel {

template <class Base> class FormOf : public Base {
  public:
    explicit FormOf(QWidget* parent = nullptr) : Base(parent) {}

    void Load() { Form_Load(); }
    void Unload() { this->close(); }
    bool isUnloaded() const { return unloaded_; }

  protected:
    virtual void Form_Load() {}
    // Setting cancel to non-zero keeps the window open.
    virtual void Form_Unload(int& cancel) { (void)cancel; }

    void closeEvent(QCloseEvent* event) override {
        int cancel = 0;
        guarded([&] { Form_Unload(cancel); });
        if (cancel) {
            event->ignore();
            return;
        }
        event->accept();
        unloaded_ = true;
        this->deleteLater();
    }

  private:
    bool unloaded_ = false;
};

using Form = FormOf<QWidget>;

// Holds the one instance of a window and makes it (running Form_Load) when it is first needed.
template <class F> class FormSlot {
  public:
    explicit FormSlot(std::function<F*()> make) : make_(std::move(make)) {}
    ~FormSlot() { delete form_.data(); }
    FormSlot(const FormSlot&) = delete;
    FormSlot& operator=(const FormSlot&) = delete;

    F& operator()() {
        if (!isLoaded()) {
            form_ = make_();
            form_->Load();
        }
        return *form_;
    }
    bool isLoaded() const { return form_ && !form_->isUnloaded(); }
    F* ifLoaded() const { return isLoaded() ? form_.data() : nullptr; }

  private:
    std::function<F*()> make_;
    QPointer<F> form_;
};

} // namespace quivel
