#pragma once
// Animation players move an integer from a start value to an end value over time and hand
// every new value to a callback; `AnimationPlayer` does it along a three-stage speed curve
// (accelerate, glide, decelerate). Each control owns a `ControlAnimator` with one player per
// animated property, played forward when the control is shown and backward when it is hidden.
//
// Steps run on the timer queue (one per poll at most) and read the queue's clock, so a late
// step jumps ahead on the curve rather than slowing the animation down.
//
// Ownership: players belong to their animator, the animator to its control. Thread: the UI
// thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "base/weak_callback.h"

namespace ui {

class Control;

class AnimationPlayerBase : public vbase::SupportWeakCallback {
public:
    using PlayCallback = std::function<void(int32_t)>;
    using CompleteCallback = std::function<void()>;

    AnimationPlayerBase() = default;
    ~AnimationPlayerBase() override = default;

    virtual void Reset();
    // From the start value, played time 0.
    virtual void Start();
    // No more steps; the values stay.
    virtual void Stop();
    // Forward from where a backward run stopped (the played time mirrored).
    virtual void Continue();
    // Backward from where the forward run stopped (the played time mirrored); a player that never
    // played runs the whole way from the end value to the start value.
    virtual void Reverse();
    virtual void Play();
    virtual int32_t GetCurrentValue() = 0;

    void SetStartValue(int32_t value) { start_value_ = value; }
    int32_t GetStartValue() const { return start_value_; }
    void SetEndValue(int32_t value) { end_value_ = value; }
    int32_t GetEndValue() const { return end_value_; }
    // The last value handed to the play callback.
    int32_t GetValue() const { return current_value_; }
    void SetTotalMillSeconds(int32_t ms) { total_ms_ = ms; }
    int32_t GetTotalMillSeconds() const { return total_ms_; }
    double GetPlayedTime() const { return played_ms_; }
    int32_t GetStepInterval() const { return step_interval_; }
    void SetCallback(PlayCallback callback) { play_callback_ = std::move(callback); }
    void SetCompleteCallback(CompleteCallback callback) { complete_callback_ = std::move(callback); }
    bool IsPlaying() const { return playing_; }
    bool IsReversed() const { return reversed_; }
    bool IsFirstRun() const { return first_run_; }

    // One step: advance the played time by the clock, hand the new value on, complete at the end.
    void Step();

protected:
    void Complete();
    void Mirror();

    int32_t start_value_ = 0;
    int32_t end_value_ = 0;
    int32_t current_value_ = 0;
    int32_t total_ms_ = 0;
    double played_ms_ = 0;
    int32_t step_interval_ = 0;
    bool first_run_ = true;
    bool playing_ = false;
    bool reversed_ = false;
    PlayCallback play_callback_;
    CompleteCallback complete_callback_;
    int64_t last_step_time_ = 0;
    int64_t frequency_ = 0;
    vbase::WeakCallbackFlag timer_flag_;
};

class AnimationPlayer : public AnimationPlayerBase {
public:
    static constexpr int32_t kLongestTotalTime = 1000000;

    AnimationPlayer() { Reset(); }

    void Reset() override;
    void Play() override;
    int32_t GetCurrentValue() override;
    virtual void SetSpeedUpFactor(double a1) { speed_up_factor_ = a1; }
    virtual void SetSpeedDownFactor(double a2) { speed_down_factor_ = a2; }

    void SetSpeedUpRatio(double r1) { speed_up_ratio_ = r1; }
    void SetSpeedDownRatio(double r2) { speed_down_ratio_ = r2; }
    double GetSpeedUpFactor() const { return speed_up_factor_; }
    double GetSpeedDownFactor() const { return speed_down_factor_; }
    void SetMaxTotalMillSeconds(int32_t ms) { longest_total_ms_ = ms; }

    // Derives the curve's constants (and the total time when it is -1) from the ratios and the
    // time or the acceleration.
    void InitFactors();

private:
    double speed_up_ratio_ = 0;
    double speed_down_ratio_ = 0;
    double speed_up_time_ = 0;
    double top_speed_ = 0;
    double glide_time_ = 0;
    double speed_down_time_ = 0;
    double speed_up_factor_ = 0;
    double speed_down_factor_ = 0;
    double last_stage_speed_ = 0;
    int32_t longest_total_ms_ = kLongestTotalTime;
};

// The properties a control can animate.
enum class AnimationType : int32_t {
    Alpha = 1,
    Height = 2,
    Width = 3,
    Hot = 4,
    PosXFromLeft = 5,
    PosXFromRight = 6,
    PosYFromTop = 7,
    PosYFromBottom = 8,
};

class ControlAnimator {
public:
    explicit ControlAnimator(Control* control) : control_(control) {}
    ControlAnimator(const ControlAnimator&) = delete;
    ControlAnimator& operator=(const ControlAnimator&) = delete;

    // Each setter: on makes (or replaces) the property's player and returns it; off removes it
    // and returns none.
    AnimationPlayer* SetFadeAlpha(bool on);
    AnimationPlayer* SetFadeHot(bool on);
    AnimationPlayer* SetFadeWidth(bool on);
    AnimationPlayer* SetFadeHeight(bool on);
    AnimationPlayer* SetFadeInOutX(bool on, bool from_right);
    AnimationPlayer* SetFadeInOutY(bool on, bool from_bottom);

    AnimationPlayer* GetPlayer(AnimationType type) const;
    bool IsFadeHot() const { return GetPlayer(AnimationType::Hot) != nullptr; }

    // Shows the control, then plays every present player forward (alpha, width, height, the
    // slides).
    void PlayShowAnimations();
    // Plays every present player backward, hiding the control when each completes; hides at
    // once when there is none.
    void PlayHideAnimations();
    void PlayHotIn();
    void PlayHotOut();

private:
    AnimationPlayer* Make(AnimationType type, int32_t start, int32_t end, int32_t total_ms,
                          double speed_up, std::function<void(int32_t)> play);
    void Remove(AnimationType type) { players_.erase(type); }

    Control* control_;  // not owned: the control owns this animator
    std::map<AnimationType, std::unique_ptr<AnimationPlayer>> players_;
};

}  // namespace ui
