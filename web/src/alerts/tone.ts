// The short tone of an alert: 880 Hz fading from 0.15 to 0.001 over half a second, on one audio context
// made at the first alert and kept.
let context: AudioContext | null = null;

const toneHz = 880;
const startGain = 0.15;
const endGain = 0.001;
const lengthS = 0.5;

export function playTone(): void {
  try {
    context ??= new AudioContext();
    const now = context.currentTime;
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    oscillator.frequency.value = toneHz;
    gain.gain.setValueAtTime(startGain, now);
    gain.gain.exponentialRampToValueAtTime(endGain, now + lengthS);
    oscillator.connect(gain).connect(context.destination);
    oscillator.start(now);
    oscillator.stop(now + lengthS);
  } catch {
    // a page without sound still shows the toast and the count
  }
}
