import { useId } from "react";
import type { ReviewQuestion } from "./reviewRecords";

interface QuestionFieldProps {
  question: ReviewQuestion;
  answer: string;
  /** Offered only while the answer is empty; an empty text offers nothing. */
  suggestion: string;
  disabled: boolean;
  change: (text: string) => void;
}

/**
 * One question with its answer field. The field's own limit stops typing and
 * cuts pasted text; a value the screen sets (a loaded answer, a suggestion)
 * is shown whole.
 */
export function QuestionField({ question, answer, suggestion, disabled, change }: QuestionFieldProps) {
  const fieldId = useId();
  return (
    <div className="question">
      <label htmlFor={fieldId}>{question.question}</label>
      <textarea
        id={fieldId}
        rows={2}
        maxLength={question.limit}
        value={answer}
        disabled={disabled}
        onChange={(event) => change(event.target.value)}
      />
      {answer === "" && suggestion !== "" ? (
        <button type="button" className="suggestion" disabled={disabled} onClick={() => change(suggestion)}>
          Use suggestion · {suggestion}
        </button>
      ) : null}
    </div>
  );
}
