// The daily session boundary as the settings window shows and reads it: "hh:mm" after 00:00 UTC.
const hourMs = 3600000;
const minuteMs = 60000;
const dayMs = 86400000;
const typed = /^(\d{1,2}):(\d{2})$/;

const two = (value: number) => String(value).padStart(2, "0");

export function sessionText(offsetMs: number): string {
  return `${two(Math.floor(offsetMs / hourMs))}:${two(Math.floor((offsetMs % hourMs) / minuteMs))}`;
}

// Text of any other shape keeps the previous boundary; 24:00 is the next day's 00:00.
export function sessionOffset(text: string, previousMs: number): number {
  const match = typed.exec(text.trim());
  const offset = match ? (Number(match[1]) * 60 + Number(match[2])) * minuteMs : previousMs;
  return ((offset % dayMs) + dayMs) % dayMs;
}
