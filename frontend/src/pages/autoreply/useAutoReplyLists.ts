// The four lists of the Auto Reply page, read together: all of them replace the held ones, or none does.
import { useCallback, useEffect, useState } from "react";
import * as commands from "../../platform/commands";
import type { AutoReplyAgent, AutoReplyAssignment, AutoReplyHistoryEntry, AutoReplyRule } from "../../platform/types";

export interface AutoReplyLists {
  agents: AutoReplyAgent[];
  rules: AutoReplyRule[];
  assignments: AutoReplyAssignment[];
  history: AutoReplyHistoryEntry[];
}

const historyLimit = 500;

export function useAutoReplyLists(showError: (error: unknown) => void) {
  const [lists, setLists] = useState<AutoReplyLists>({ agents: [], rules: [], assignments: [], history: [] });
  const [loaded, setLoaded] = useState(false);

  const reload = useCallback(async () => {
    try {
      const [agents, rules, assignments, history] = await Promise.all([
        commands.listAutoReplyAgents(),
        commands.listAutoReplyRules(),
        commands.listAutoReplyAssignments(),
        commands.listAutoReplyHistory(historyLimit),
      ]);
      setLists({ agents, rules, assignments, history });
      setLoaded(true);
    } catch (error) {
      showError(error);
    }
  }, [showError]);

  useEffect(() => {
    void reload();
  }, [reload]);

  // A saved assignment takes the place of its account's without a reload.
  const replaceAssignment = useCallback((saved: AutoReplyAssignment) => {
    setLists((current) => ({
      ...current,
      assignments: current.assignments.map((a) => (a.smtpAccountId === saved.smtpAccountId ? saved : a)),
    }));
  }, []);

  return { lists, loaded, reload, replaceAssignment };
}
