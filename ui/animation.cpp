/*
 * Turns elapsed clock time into integers along a speed curve and feeds them to control setters.
 * Play derives the curve constants, takes the first step itself and leaves later steps to the
 * timer queue; Step asks GetCurrentValue for the position at the played time, hands it on and ends
 * in Complete. A backward run swaps the two ends and mirrors the played time, so the value formula
 * needs no separate reverse case. ControlAnimator builds the players and starts them on show, hide
 * and hot changes. A callback may destroy the player or its control, so Step, Complete and the
 * show and hide loops test a weak flag before going on.
 */
#include "ui/animation.h"

#include <cmath>
#include <cstdlib>

#include "ui/control.h"
#include "ui/timer_queue.h"

namespace ui {

// ---- AnimationPlayerBase ------------------------------------------------------------------------------

void AnimationPlayerBase::Reset() {
    start_value_ = end_value_ = current_value_ = 0;
    // -1 marks the time as not yet known; InitFactors replaces it on the next Play.
    total_ms_ = -1;
    played_ms_ = 0;
    step_interval_ = 0;
    last_step_time_ = 0;
    frequency_ = 0;
    playing_ = false;
    reversed_ = false;
}

void AnimationPlayerBase::Start() {
    timer_flag_.Cancel();
    played_ms_ = 0;
    reversed_ = false;
    Play();
}

// Only the timer flag is cancelled; played_ms_ stays, and Continue and Reverse pick up from it.
void AnimationPlayerBase::Stop() { timer_flag_.Cancel(); }

void AnimationPlayerBase::Continue() {
    timer_flag_.Cancel();
    // After a forward stop the ends already point the right way, and mirroring again would turn
    // the run round.
    if (reversed_) Mirror();
    reversed_ = false;
    Play();
    first_run_ = false;
}

void AnimationPlayerBase::Reverse() {
    timer_flag_.Cancel();
    if (!reversed_) Mirror();
    // Mirror leaves a fresh 250 ms player at 250 - 0 = 250 played, which would end the run on its
    // first step; 0 makes it run the whole way.
    if (first_run_) played_ms_ = 0;
    reversed_ = true;
    Play();
    first_run_ = false;
}

// Stopped at 100 of 250 ms on the way from 0 to 255, the player now runs from 255 to 0 with 150 ms
// already played. A late step can push the played time past the total, hence the clamp to 0.
void AnimationPlayerBase::Mirror() {
    std::swap(start_value_, end_value_);
    current_value_ = start_value_;
    played_ms_ = total_ms_ - played_ms_;
    if (played_ms_ < 0) played_ms_ = 0;
}

void AnimationPlayerBase::Play() {
    TimerQueue& queue = TimerQueue::GetInstance();
    frequency_ = TimerQueue::kFrequency;
    // Restarting the clock here keeps the time spent stopped out of the played time.
    last_step_time_ = queue.Now();
    playing_ = true;
    // Equal ends would make the division below divide by zero. Completing here still runs the
    // completion callback, which PlayHideAnimations needs to hide the control.
    if (start_value_ == end_value_) {
        Complete();
        return;
    }
    // Widened before subtracting, since two int32_t ends can lie further apart than an int32_t
    // holds.
    const int64_t distance = std::llabs(int64_t{end_value_} - start_value_);
    // Aims at one timer period per unit of distance: 1000 ms over 252 units gives 3 ms, while 250
    // ms over 255 units gives 0 and is raised to 1.
    step_interval_ = static_cast<int32_t>(total_ms_ / distance);
    if (step_interval_ == 0) step_interval_ = 1;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    Step();
    // The first step may already have finished (or destroyed) the player.
    if (alive.expired() || !playing_) return;
    queue.AddTimer(timer_flag_.GetWeakFlag(), ToWeakCallback([this] { Step(); }), step_interval_, -1);
}

void AnimationPlayerBase::Step() {
    const int64_t now = TimerQueue::GetInstance().Now();
    if (frequency_ > 0) {
        // Clock ticks become milliseconds; the fraction is kept so that very short steps still add
        // up.
        played_ms_ += static_cast<double>(now - last_step_time_) * 1000.0 / static_cast<double>(frequency_);
    }
    last_step_time_ = now;
    const int32_t value = GetCurrentValue();
    if (play_callback_) {
        const bool reached = (start_value_ < end_value_ && value >= end_value_) ||
                             (end_value_ < start_value_ && value <= end_value_);
        if (reached) {
            const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
            // The callback runs from a copy because it may replace play_callback_ or destroy the
            // player while it is executing.
            PlayCallback callback = play_callback_;
            callback(end_value_);
            if (alive.expired()) return;
            Complete();
            if (alive.expired()) return;
            current_value_ = end_value_;
            return;
        }
        // Several steps can land on the same integer; the setter is called only when the value
        // changes.
        if (value != current_value_) {
            const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
            PlayCallback callback = play_callback_;
            callback(value);
            if (alive.expired()) return;
        }
    }
    current_value_ = value;
}

void AnimationPlayerBase::Complete() {
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    if (complete_callback_) {
        CompleteCallback callback = complete_callback_;
        callback();
        if (alive.expired()) return;
    }
    timer_flag_.Cancel();
    playing_ = false;
}

// ---- AnimationPlayer -----------------------------------------------------------------------------------

void AnimationPlayer::Reset() {
    AnimationPlayerBase::Reset();
    speed_up_ratio_ = speed_down_ratio_ = 0;
    longest_total_ms_ = kLongestTotalTime;
    top_speed_ = glide_time_ = speed_down_time_ = 0;
    speed_up_factor_ = speed_down_factor_ = 0;
    last_stage_speed_ = 0;
}

void AnimationPlayer::Play() {
    // Must come first: the base Play divides total_ms_ by the distance and takes a step at once,
    // so both need finished constants.
    InitFactors();
    AnimationPlayerBase::Play();
}

// An accelerating stage covers factor * t * t, so its speed after t is 2 * factor * t. For 255
// units in 250 ms with ratios 0.3 and 0.7, the factor is 255 / (0.3 * 62500) = 0.0136 and the top
// speed 2 * 0.0136 * 75 = 2.04 units per ms. The first stage covers 76.5 units in 75 ms and the
// last 178.5 in 175 ms, together 255.
void AnimationPlayer::InitFactors() {
    const double d = std::fabs(static_cast<double>(end_value_) - static_cast<double>(start_value_));
    const double r1 = speed_up_ratio_;
    const double r2 = speed_down_ratio_;
    if (r1 == 0 && r2 == 0) {
        // A straight line.
        if (total_ms_ == -1) {
            total_ms_ = top_speed_ > 0 ? static_cast<int32_t>(std::min(d / top_speed_, static_cast<double>(longest_total_ms_))) : 0;
            glide_time_ = total_ms_;
        } else {
            top_speed_ = total_ms_ > 0 ? d / total_ms_ : 0;
            glide_time_ = total_ms_;
        }
        speed_up_time_ = speed_down_time_ = 0;
        return;
    }
    // The second pass runs only when the first had to clamp the time; it then derives the factors
    // from that fixed time.
    for (int pass = 0; pass < 2; ++pass) {
        double t = total_ms_;
        if (total_ms_ != -1 && t > 0) {
            if (r1 != 0) {
                speed_up_factor_ = d / ((2 * r1 * (1 - r1 - r2) + r1 * r1 + r1 * r2) * t * t);
            } else {
                speed_down_factor_ = -d / ((2 * r2 * (1 - r1 - r2) + r2 * r2 + r2 * r1) * t * t);
            }
        }
        // The stages meet: the speed at the end of the first is the speed at the start of the last.
        double e = 0;
        // A speed-up factor with a nonzero ratio takes precedence and overwrites the speed-down
        // factor; otherwise the speed-up factor follows from the speed-down one.
        if (speed_up_factor_ == 0 || r1 == 0) {
            if (speed_down_factor_ != 0 && r2 != 0) {
                e = -r2 * speed_down_factor_;
                if (r1 != 0) speed_up_factor_ = -r2 * speed_down_factor_ / r1;
            }
        } else {
            e = speed_up_factor_ * r1;
            if (r2 != 0) speed_down_factor_ = -e / r2;
        }
        if (total_ms_ == -1) {
            const double denominator = speed_up_factor_ * r1 * r1 + 2 * e * (1 - r1 - r2) -
                                       speed_down_factor_ * r2 * r2;
            const double root = denominator > 0 ? std::sqrt(d / denominator) : 0;
            // Written as a negation so that a NaN root is clamped as well.
            if (!(root <= longest_total_ms_)) {
                // Too slow a curve: clamp the time and derive the acceleration from it.
                total_ms_ = longest_total_ms_;
                continue;
            }
            total_ms_ = static_cast<int32_t>(root);
        }
        t = total_ms_;
        speed_up_time_ = t * r1;
        top_speed_ = 2 * e * t;
        last_stage_speed_ = top_speed_;
        speed_down_time_ = t * r2;
        glide_time_ = t - t * r1 - t * r2;
        return;
    }
}

int32_t AnimationPlayer::GetCurrentValue() {
    const double t = played_ms_;
    const double span = std::fabs(static_cast<double>(end_value_) - static_cast<double>(start_value_));
    double d;
    // Returning the end value itself absorbs rounding in the constants and the truncation of
    // total_ms_.
    if (t >= total_ms_) {
        return end_value_;
    } else if (t <= speed_up_time_) {
        d = speed_up_factor_ * t * t;
    } else if (t <= speed_up_time_ + glide_time_) {
        d = (t - speed_up_time_) * top_speed_ + speed_up_factor_ * speed_up_time_ * speed_up_time_;
    } else {
        const double s = t - speed_up_time_ - glide_time_;
        d = speed_up_factor_ * speed_up_time_ * speed_up_time_ + top_speed_ * glide_time_ +
            speed_down_factor_ * s * s + last_stage_speed_ * s;
    }
    // Keeps the conversion defined whatever the constants gave.
    if (!(d >= 0)) d = 0;
    if (d > span) d = span;
    // Truncation keeps the value on the start side of the exact position. With the 255 units in
    // 250 ms above, 75 ms gives 76.5, so 76 going up from 0 and 255 - 76 = 179 going down.
    const auto step = static_cast<int64_t>(d);
    return static_cast<int32_t>(end_value_ > start_value_ ? start_value_ + step : start_value_ - step);
}

// ---- ControlAnimator -------------------------------------------------------------------------------------

AnimationPlayer* ControlAnimator::Make(AnimationType type, int32_t start, int32_t end,
                                       int32_t total_ms, double speed_up,
                                       std::function<void(int32_t)> play) {
    // A total of -1 lets the speed-up factor decide the time; a fixed total makes InitFactors
    // compute the factor instead. The returned pointer is valid until the same type is made again
    // or removed.
    auto player = std::make_unique<AnimationPlayer>();
    player->SetStartValue(start);
    player->SetEndValue(end);
    player->SetTotalMillSeconds(total_ms);
    // The ratios add up to 1, so there is practically no glide stage between speeding up and
    // slowing down.
    player->SetSpeedUpRatio(0.3);
    player->SetSpeedDownRatio(0.7);
    if (speed_up != 0) player->SetSpeedUpFactor(speed_up);
    player->SetCallback(std::move(play));
    AnimationPlayer* raw = player.get();
    players_[type] = std::move(player);
    return raw;
}

AnimationPlayer* ControlAnimator::SetFadeAlpha(bool on) {
    if (!on) {
        Remove(AnimationType::Alpha);
        // Removing the player could leave the control at a half-faded alpha, so full opacity is
        // restored.
        control_->SetAlpha(255);
        return nullptr;
    }
    AnimationPlayer* player = Make(AnimationType::Alpha, 0, 255, 250, 0, control_->ToWeakCallback(
        [c = control_](int32_t v) { c->SetAlpha(v); }));
    control_->SetAlpha(0);
    return player;
}

AnimationPlayer* ControlAnimator::SetFadeHot(bool on) {
    if (!on) {
        Remove(AnimationType::Hot);
        return nullptr;
    }
    return Make(AnimationType::Hot, 0, 255, 250, 0, control_->ToWeakCallback(
        [c = control_](int32_t v) { c->SetHotAlpha(v); }));
}

namespace {

// With ratios 0.3 and 0.7 the time is sqrt(distance / (0.3 * factor)): a width of 252 takes about
// 1000 ms and a slide of 162 about 300 ms. Four times the distance takes twice as long.
constexpr double kSizeSpeedUp = 0.00084;
constexpr double kSlideSpeedUp = 0.006;
constexpr int32_t kUnbounded = 999999;

}  // namespace

AnimationPlayer* ControlAnimator::SetFadeWidth(bool on) {
    if (!on) {
        Remove(AnimationType::Width);
        return nullptr;
    }
    // Measured once, when the effect is switched on; the player keeps this end value if the
    // control's wanted size changes later.
    const int32_t width = control_->EstimateSize(Size{kUnbounded, kUnbounded}).cx;
    return Make(AnimationType::Width, 0, width, -1, kSizeSpeedUp, control_->ToWeakCallback(
        [c = control_](int32_t v) { c->SetFixedWidth(v, true, false); }));
}

AnimationPlayer* ControlAnimator::SetFadeHeight(bool on) {
    if (!on) {
        Remove(AnimationType::Height);
        return nullptr;
    }
    const int32_t height = control_->EstimateSize(Size{kUnbounded, kUnbounded}).cy;
    return Make(AnimationType::Height, 0, height, -1, kSizeSpeedUp, control_->ToWeakCallback(
        [c = control_](int32_t v) { c->SetFixedHeight(v, false); }));
}

AnimationPlayer* ControlAnimator::SetFadeInOutX(bool on, bool from_right) {
    const AnimationType type = from_right ? AnimationType::PosXFromRight : AnimationType::PosXFromLeft;
    if (!on) {
        Remove(type);
        return nullptr;
    }
    int32_t width = control_->EstimateSize(Size{kUnbounded, kUnbounded}).cx;
    // An empty estimate would make both ends 0 and leave nothing to slide, so 100 stands in.
    if (width < 1) width = 100;
    return Make(type, from_right ? -width : width, 0, -1, kSlideSpeedUp, control_->ToWeakCallback(
        [c = control_](int32_t v) { c->SetRenderOffsetX(v); }));
}

AnimationPlayer* ControlAnimator::SetFadeInOutY(bool on, bool from_bottom) {
    const AnimationType type = from_bottom ? AnimationType::PosYFromBottom : AnimationType::PosYFromTop;
    if (!on) {
        Remove(type);
        return nullptr;
    }
    int32_t height = control_->EstimateSize(Size{kUnbounded, kUnbounded}).cy;
    if (height < 1) height = 100;
    return Make(type, from_bottom ? -height : height, 0, -1, kSlideSpeedUp, control_->ToWeakCallback(
        [c = control_](int32_t v) { c->SetRenderOffsetY(v); }));
}

AnimationPlayer* ControlAnimator::GetPlayer(AnimationType type) const {
    auto it = players_.find(type);
    return it == players_.end() ? nullptr : it->second.get();
}

namespace {

// Hot is left out because PlayHotIn and PlayHotOut drive it separately.
constexpr AnimationType kShowOrder[] = {AnimationType::Alpha,        AnimationType::Width,
                                        AnimationType::Height,       AnimationType::PosXFromLeft,
                                        AnimationType::PosXFromRight, AnimationType::PosYFromTop,
                                        AnimationType::PosYFromBottom};

}  // namespace

void ControlAnimator::PlayShowAnimations() {
    const std::weak_ptr<vbase::WeakFlag> alive = control_->GetWeakFlag();
    control_->SetVisible(true);
    for (AnimationType type : kShowOrder) {
        if (alive.expired()) return;
        if (AnimationPlayer* player = GetPlayer(type)) {
            // Replaces the callback left by PlayHideAnimations, which would otherwise hide the
            // control once the show run ends.
            player->SetCompleteCallback([] {});
            player->Continue();
        }
    }
}

void ControlAnimator::PlayHideAnimations() {
    const std::weak_ptr<vbase::WeakFlag> alive = control_->GetWeakFlag();
    bool any = false;
    for (AnimationType type : kShowOrder) {
        if (alive.expired()) return;
        if (AnimationPlayer* player = GetPlayer(type)) {
            any = true;
            player->SetCompleteCallback(control_->ToWeakCallback(
                [c = control_] { c->SetVisible(false); }));
            player->Reverse();
        }
    }
    // With no player there is no completion to hide the control, so it is hidden here.
    if (!any && !alive.expired()) control_->SetVisible(false);
}

void ControlAnimator::PlayHotIn() {
    if (AnimationPlayer* player = GetPlayer(AnimationType::Hot)) player->Continue();
}

void ControlAnimator::PlayHotOut() {
    if (AnimationPlayer* player = GetPlayer(AnimationType::Hot)) player->Reverse();
}

}  // namespace ui
