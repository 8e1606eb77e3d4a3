/** What the user may talk about in a voice note, in this order. */
export const voiceNotePrompts = ["What did they ask?", "How did it go?", "What would you change?"] as const;
